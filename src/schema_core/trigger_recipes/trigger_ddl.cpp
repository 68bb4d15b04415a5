/*
 * Builds trigger statements as text and executes nothing. Both builders trim their names, refuse
 * empty ones, check the characters, and only then quote for the server family, so a refusal is
 * returned before any SQL is assembled. A switch on the family then picks the statement form, and
 * Firebird leaves the switch to reach the refusal at the end.
 */
#include "schema_core/trigger_recipes/trigger_ddl.h"

#include <algorithm>

#include "core/text/unicode.h"
#include "db/quoting/quoting.h"

namespace dv::schema_core::trigger_recipes {

namespace {

using dv::db::ServerFlavour;

// Empty refusal for a valid name; WHAT names the kind in the message.
std::string bad_name(std::string_view name, std::string_view what) {
  // An empty name passes this test, so callers must refuse emptiness first, as both builders do.
  if (is_plain_object_name(name)) return {};
  return "Geçersiz " + std::string(what) + " adı: " + std::string(name);
}

std::string_view timing_word(TriggerTiming t) { return t == TriggerTiming::Before ? "BEFORE" : "AFTER"; }

std::string_view event_word(TriggerEvent e) {
  switch (e) {
    case TriggerEvent::Insert: return "INSERT";
    case TriggerEvent::Update: return "UPDATE";
    case TriggerEvent::Delete: break;
  }
  return "DELETE";
}

}  // namespace

bool is_plain_object_name(std::string_view name) {
  // Explicit ranges keep the test independent of the locale. Bytes of non-ASCII letters, spaces
  // and quote characters all fail; dbo.trg_1 passes.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
  });
}

dv::Expected<std::string> drop_trigger_statement(ServerFlavour family, std::string_view name, std::string_view table) {
  const auto n = dv::text::trim_white_space(name);
  if (n.empty()) return dv::unexpected("Trigger adı boş olamaz");
  if (auto bad = bad_name(n, "trigger"); !bad.empty()) return dv::unexpected(std::move(bad));
  const std::string qn = dv::db::quote_identifier_by_family(family, n);
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb:
    case ServerFlavour::Sqlite:
    case ServerFlavour::Mssql: return "DROP TRIGGER IF EXISTS " + qn;
    // PostgreSQL scopes trigger names to their table, so the statement needs ON and the table
    // becomes mandatory. The other families ignore TABLE, even an invalid one.
    case ServerFlavour::Postgresql: {
      const auto t = dv::text::trim_white_space(table);
      if (t.empty()) return dv::unexpected("DROP TRIGGER için hedef tablo adı gerekir");
      if (auto bad = bad_name(t, "tablo"); !bad.empty()) return dv::unexpected(std::move(bad));
      return "DROP TRIGGER IF EXISTS " + qn + " ON " + dv::db::quote_identifier_by_family(family, t);
    }
    case ServerFlavour::Firebird: break;
  }
  return dv::unexpected("Firebird trigger silme henüz desteklenmiyor");
}

// The order of the checks decides which message the user sees: both names are tested for emptiness
// before either is tested for its characters. With a bad trigger name and an empty table, the
// table message wins.
dv::Expected<std::string> trigger_ddl_text(ServerFlavour family, const TriggerSpec& spec) {
  const auto n = dv::text::trim_white_space(spec.name);
  if (n.empty()) return dv::unexpected("Trigger adı boş olamaz");
  const auto t = dv::text::trim_white_space(spec.table);
  if (t.empty()) return dv::unexpected("Hedef tablo adı boş olamaz");
  if (auto bad = bad_name(n, "trigger"); !bad.empty()) return dv::unexpected(std::move(bad));
  if (auto bad = bad_name(t, "tablo"); !bad.empty()) return dv::unexpected(std::move(bad));
  const std::string qn = dv::db::quote_identifier_by_family(family, n);
  const std::string qt = dv::db::quote_identifier_by_family(family, t);
  const std::string_view e = event_word(spec.event);
  const auto body = dv::text::trim_white_space(spec.body);
  // Shared by the four families that take the FOR EACH ROW form. It does not look at the body
  // itself, so each case refuses an empty one before calling it.
  auto row_form = [&] {
    return "CREATE TRIGGER " + qn + " " + std::string(timing_word(spec.timing)) + " " + std::string(e) + " ON " + qt +
           " FOR EACH ROW\n" + std::string(body);
  };
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb:
    case ServerFlavour::Sqlite:
      if (body.empty()) return dv::unexpected("Trigger gövdesi boş olamaz");
      return row_form();
    case ServerFlavour::Postgresql:
      if (body.empty()) return dv::unexpected("PostgreSQL trigger'ı için EXECUTE ifadesi gerekir");
      return row_form();
    case ServerFlavour::Mssql: {
      // SQL Server has no row BEFORE triggers: the text always says AFTER.
      std::string out = "CREATE TRIGGER " + qn + " ON " + qt + " AFTER " + std::string(e) + " AS\nBEGIN\n";
      // The body was trimmed, so the added newline is what puts END on its own line.
      if (!body.empty()) out.append(body).push_back('\n');
      return out + "END";
    }
    case ServerFlavour::Firebird: break;
  }
  return dv::unexpected("Firebird trigger DDL'i henüz desteklenmiyor");
}

}  // namespace dv::schema_core::trigger_recipes

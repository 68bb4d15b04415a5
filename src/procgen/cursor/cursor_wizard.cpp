/*
 * Builds the text of a stored procedure that walks a query row by row, together with warnings and
 * cursor-free alternatives. preview_cursor_procedure checks the engine and hands over to
 * build_cursor_preview, where check_request must pass before any SQL is put together.
 * Declarations, loop body and error handler are then joined in one of two forms, an explicit
 * cursor or a FOR loop. The alternatives come next and the warnings last, because the warnings
 * depend on which alternatives exist. The first failure ends the work with a message, and the
 * procedure is returned as text, not created.
 */
#include "procgen/cursor/cursor_wizard.h"

#include <set>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/join.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "procgen/cursor/cursor_alternatives.h"
#include "procgen/cursor/cursor_text.h"

namespace dv::procgen::cursor {

namespace {

// The targets of GET DIAGNOSTICS in exit_handler, so both procedure forms declare them ahead of
// that handler.
constexpr std::string_view kErrorVariables =
    "  DECLARE v_sqlstate CHAR(5);\n"
    "  DECLARE v_errno INT;\n"
    "  DECLARE v_message TEXT;";

dv::Expected<void> require_text(std::string_view value, std::string_view label) {
  if (dv::text::is_blank(value) || value.find('\0') != std::string_view::npos)
    return dv::unexpected(std::string(label) + " boş olamaz.");
  return {};
}

// Also refuses ";", for values that become part of a single generated statement.
dv::Expected<void> require_safe_text(std::string_view value, std::string_view label) {
  if (auto ok = require_text(value, label); !ok) return ok;
  if (value.find(';') != std::string_view::npos)
    return dv::unexpected(std::string(label) + " güvenli olmayan karakter içeriyor.");
  return {};
}

// The type goes into DECLARE unquoted, so its characters are limited to a fixed set.
// "decimal(10,2)" and "enum('a','b')" pass, while ";", "/", a backquote or a line feed fail.
// Whether the server knows the type is not tested.
dv::Expected<std::string> validate_variable_type(std::string_view data_type) {
  const std::string_view t = dv::text::trim(data_type);
  const bool ok = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
    return is_word_char(c) || std::string_view(" '()+,-._").find(c) != std::string_view::npos;
  });
  if (!ok) return dv::unexpected("Güvensiz veya desteklenmeyen değişken türü: " + std::string(t));
  return std::string(t);
}

// What check_request cleaned: the query without its trailing ";", and types in the order of
// spec.variables, so that one index serves both lists.
struct Checked {
  std::string query;
  std::vector<std::string> types;  // trimmed, one per variable
};

dv::Expected<Checked> check_request(const CursorProcedureSpec& spec) {
  if (auto ok = require_text(spec.name, "Procedure adı"); !ok) return dv::unexpected(std::move(ok).error());
  // Counted in bytes, not characters. With "sp_cursor_" before it and "_chunk" after it, such a
  // name still stays within 64 bytes.
  if (spec.name.size() > 48) return dv::unexpected(std::string("Procedure adı 48 bayttan uzun olamaz."));
  if (spec.prepared_statement_cursor)
    return dv::unexpected(std::string(
        "Hazırlanmış ifade cursor'ı yalnızca MariaDB 12.3+ sürümlerinde desteklenir; bu sürümde üretim kapalıdır."));
  if (spec.parameterized_cursor)
    return dv::unexpected(std::string("Parametreli cursor için prosedür parametreleri henüz tanımlanmadı; parametre "
                                      "listesi eklenmeden üretim yapılamaz."));
  // The query is later placed inside parentheses and before a ";" of the generator's own, so its
  // own terminator has to go.
  Checked c{strip_statement_end(spec.select_sql), {}};
  const std::string lower = dv::text::ascii_lower(c.query);
  if (c.query.empty() || c.query.find(';') != std::string::npos || c.query.find('\0') != std::string::npos ||
      !(lower.starts_with("select ") || lower.starts_with("with ")))
    return dv::unexpected(std::string("Cursor sorgusu tek bir SELECT veya WITH sorgusu olmalıdır."));
  if (spec.variables.empty())
    return dv::unexpected(std::string("SELECT sonuç sütunlarını karşılayan en az bir cursor değişkeni ekleyin."));
  // The body may hold several statements, so unlike the query it may contain ";".
  if (dv::text::is_blank(spec.body_sql) || spec.body_sql.find('\0') != std::string::npos)
    return dv::unexpected(std::string("Cursor döngüsünün gövdesi boş olamaz."));
  std::set<std::string> seen;
  for (const auto& v : spec.variables) {
    if (auto ok = require_text(v.name, "Değişken adı"); !ok) return dv::unexpected(std::move(ok).error());
    if (!all_word_chars(v.name))
      return dv::unexpected("Değişken adı yalnızca ASCII harf, rakam ve alt çizgi içerebilir: " + v.name);
    // Names are compared in lower case because local variables in MySQL ignore case: "Id" and "id"
    // would declare the same variable twice.
    if (!seen.insert(dv::text::ascii_lower(v.name)).second) return dv::unexpected("Yinelenen değişken adı: " + v.name);
    auto type = validate_variable_type(v.data_type);
    if (!type) return dv::unexpected(std::move(type).error());
    c.types.push_back(std::move(*type));
  }
  // The binding text stands inside a comment of every declaration.
  if (spec.type_of_binding && spec.type_of_binding->find("*/") != std::string::npos)
    return dv::unexpected(std::string("TYPE OF bağlaması '*/' içeremez."));
  return c;
}

// An error means bad settings, an empty optional that the UPDATE was not asked for. With key id
// and variables id and total on table orders, the result is UPDATE `orders` AS `t` SET `t`.`total`
// = `v_total` WHERE `t`.`id` = `v_id`;
dv::Expected<std::optional<std::string>> build_auto_update_statement(const CursorProcedureSpec& spec) {
  if (!spec.auto_update_pk) return std::optional<std::string>();
  if (!spec.update_table) return dv::unexpected(std::string("Otomatik güncelleme için hedef tablo zorunludur."));
  if (!spec.update_pk_column) return dv::unexpected(std::string("Otomatik güncelleme için PK sütunu zorunludur."));
  if (auto ok = require_safe_text(*spec.update_table, "Güncelleme tablosu"); !ok)
    return dv::unexpected(std::move(ok).error());
  if (auto ok = require_safe_text(*spec.update_pk_column, "PK sütunu"); !ok)
    return dv::unexpected(std::move(ok).error());
  auto table = quote_object_reference(*spec.update_table);
  if (!table) return dv::unexpected(std::move(table).error());
  const std::string key = normalize_column_name(*spec.update_pk_column);
  if (key.empty()) return dv::unexpected(std::string("PK sütunu boş olamaz."));
  const CursorVariable* key_variable = nullptr;
  std::vector<std::string> assignments;
  for (const auto& v : spec.variables) {
    // The key goes to the WHERE clause and is left out of SET, whatever the case it is written in.
    if (dv::text::ascii_iequals(v.name, key)) {
      if (!key_variable) key_variable = &v;
      continue;
    }
    assignments.push_back("`t`." + db::quote_identifier_by_family(db::ServerFlavour::Mysql, v.name) + " = " +
                          fetch_variable_identifier(v));
  }
  // Without a fetched key there would be no value to find the row by.
  if (!key_variable) return dv::unexpected("PK sütunu için FETCH değişkeni bulunamadı: " + key);
  if (assignments.empty())
    return dv::unexpected(std::string("Otomatik güncelleme için PK dışında en az bir FETCH değişkeni gerekir."));
  return std::optional<std::string>("UPDATE " + *table + " AS `t` SET " + dv::text::join_texts(assignments, ", ") +
                                    " WHERE `t`." + db::quote_identifier_by_family(db::ServerFlavour::Mysql, key) +
                                    " = " + fetch_variable_identifier(*key_variable) + ";");
}

// The order matters: the automatic UPDATE follows the user's statements, the error block wraps
// both, and the counters come after that block so that a row whose error was handled is counted
// too.
std::string loop_body(const CursorProcedureSpec& spec, const std::optional<std::string>& auto_update) {
  std::string body = indent_lines(spec.body_sql, "    ");
  if (auto_update) body += "\n    -- Otomatik PK güncellemesi\n    " + *auto_update;
  // The handler sits in a block of its own inside the loop, where it takes precedence over the
  // procedure's EXIT handler. An error in one row therefore does not end the whole run.
  if (spec.per_row_error_isolation) {
    std::string wrapped =
        "    BEGIN\n"
        "      DECLARE CONTINUE HANDLER FOR SQLEXCEPTION\n"
        "      BEGIN\n"
        "        -- satır hatası loglanır, sonraki satıra geçilir\n"
        "      END;\n";
    // Moves every line two spaces to the right to sit inside the new block.
    std::size_t start = 0;
    for (;;) {
      const std::size_t lf = body.find('\n', start);
      wrapped += "  " + body.substr(start, lf == std::string::npos ? lf : lf - start) + "\n";
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
    body = wrapped + "    END;";
  }
  // With 500 this commits after rows 500, 1000 and so on. The condition must stay the same as the
  // one that declares v_row_count in build_cursor_preview, or the body would use an undeclared
  // variable.
  if (spec.commit_every && *spec.commit_every > 0) {
    body += "\n    SET v_row_count = v_row_count + 1;\n    IF MOD(v_row_count, " + std::to_string(*spec.commit_every) +
            ") = 0 THEN\n      COMMIT;\n    END IF;";
  }
  // v_progress is declared in build_cursor_preview under the same flag.
  if (spec.progress_logging) body += "\n    SET v_progress = v_progress + 1;";
  return body;
}

// The handler saves the error details, rolls back the open transaction and lets RESIGNAL pass the
// original error to the caller.
std::string exit_handler(bool closes_cursor) {
  std::string out =
      "  DECLARE EXIT HANDLER FOR SQLEXCEPTION\n"
      "  BEGIN\n"
      "    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = "
      "MESSAGE_TEXT;\n";
  // Closing a cursor that is not open is itself an error, hence the flag. The FOR form has neither
  // cursor_rows nor v_cursor_open and must pass false.
  if (closes_cursor) out += "    IF v_cursor_open THEN\n      CLOSE cursor_rows;\n    END IF;\n";
  return out + "    ROLLBACK;\n    RESIGNAL;\n  END;";
}

// The three booleans tell what was really produced, not what was asked for.
std::vector<std::string> warnings_of(const CursorProcedureSpec& spec, bool auto_update, bool set_based, bool chunked) {
  std::vector<std::string> w{
      "SELECT sonuç sütunlarının sayısı ve sırası FETCH değişkenleriyle eşleşmelidir.",
      "Set tabanlı UPDATE/INSERT...SELECT alternatifini değerlendirin; cursor büyük veri kümelerinde yavaş ve kilit "
      "tutma süresini uzatabilir."};
  // The inference text already mentions the binding comment, so the binding's own warning is given
  // only without it.
  if (spec.auto_type_inference) {
    w.emplace_back("Değişken tipleri şemadan otomatik çıkarımı bu sürümde sınırlıdır; TYPE OF / ROW TYPE OF bağlama "
                   "yorum olarak eklendi.");
  } else if (spec.type_of_binding) {
    w.emplace_back("TYPE OF / ROW TYPE OF bağlaması yalnızca yorum olarak eklendi; hedef MariaDB sürümünde doğrulayın.");
  }
  if (spec.oracle_for_loop) {
    w.emplace_back("Oracle tarzı FOR rec IN (...) döngüsü MariaDB 10.3+ sözdizimidir; MySQL'de çalışmaz.");
  } else {
    if (spec.not_found_handler_protection)
      w.emplace_back("Döngü içindeki SELECT ... INTO ifadeleri kendi BEGIN...END bloğu ve handler'ı içine alınmalıdır.");
    if (spec.infinite_loop_protection) w.emplace_back("Üretilen iskelet her zaman LEAVE ve CLOSE içerir.");
  }
  w.emplace_back(spec.long_lock_warning
                     ? "Uzun cursor = uzun kilit süresi uyarısı: büyük kümelerde chunk'lı işlemi tercih edin."
                     : "Cursor ASENSITIVE'dir; cursor açıkken kaynak tablo değiştirilirse geçici tabloya kopyalama "
                       "değerlendirin.");
  if (auto_update)
    w.emplace_back("Otomatik UPDATE, PK dışındaki tüm FETCH değişkenlerini hedef tabloya yazar; yalnızca gereken "
                   "sütunları gövdede kullanın.");
  if (set_based)
    w.emplace_back("Set tabanlı alternatif, SELECT sütun adlarının FETCH değişken adlarıyla eşleştiğini varsayar; kopya "
                   "şemada doğrulayın.");
  if (chunked) {
    w.emplace_back("Chunk'lı alternatif yalnızca tek UPDATE/DELETE/INSERT...SELECT gövdesi için üretilir; PK sırası ve "
                   "FK etkilerini doğrulayın.");
  } else if (spec.chunk_size) {
    // Given when a chunk size was sent but no procedure came of it, which includes a size of 0.
    w.emplace_back("Chunk'lı alternatif üretilmedi; gövde tek set tabanlı UPDATE/DELETE/INSERT...SELECT olmalı ve cursor "
                   "değişkeni içermemelidir.");
  }
  return w;
}

}  // namespace

dv::Expected<CursorPreview> build_cursor_preview(const CursorProcedureSpec& spec) {
  auto checked = check_request(spec);
  if (!checked) return dv::unexpected(std::move(checked).error());
  std::vector<std::string> declarations;
  std::vector<std::string> fetch;
  // The fetch list keeps the order of spec.variables, because FETCH assigns the query's columns by
  // position.
  for (std::size_t i = 0; i < spec.variables.size(); ++i) {
    const std::string id = fetch_variable_identifier(spec.variables[i]);
    std::string line = "  DECLARE " + id + " " + checked->types[i];
    if (spec.auto_type_inference) line += " /* inferred */";
    if (spec.type_of_binding) line += " /* " + *spec.type_of_binding + " */";
    declarations.push_back(line + ";");
    fetch.push_back(id);
  }
  std::vector<std::string> counters;
  if (spec.commit_every && *spec.commit_every > 0) counters.emplace_back("  DECLARE v_row_count BIGINT DEFAULT 0;");
  if (spec.progress_logging) counters.emplace_back("  DECLARE v_progress BIGINT DEFAULT 0;");
  // Runs before the alternatives, so a key without a matching variable is refused here and does
  // not reach set_based_alternative, which makes no such check.
  auto auto_update = build_auto_update_statement(spec);
  if (!auto_update) return dv::unexpected(std::move(auto_update).error());
  const std::string body = loop_body(spec, *auto_update);
  const std::string head =
      "CREATE PROCEDURE " +
      db::quote_identifier_by_family(db::ServerFlavour::Mysql, cursor_procedure_name(spec.name, "")) +
      "()\nSQL SECURITY INVOKER\nBEGIN\n" + std::string(kErrorVariables) + "\n";
  const std::string declared = dv::text::join_texts(declarations, "\n");

  CursorPreview p;
  // The FOR loop opens, fetches and closes by itself. Each field of rec_row is copied into its v_
  // variable first, so the same loop body works in both forms.
  if (spec.oracle_for_loop) {
    std::vector<std::string> assignments;
    for (const auto& v : spec.variables)
      assignments.push_back("    SET " + fetch_variable_identifier(v) + " = rec_row." +
                            db::quote_identifier_by_family(db::ServerFlavour::Mysql, v.name) + ";");
    p.statement = head + declared + "\n" + (counters.empty() ? "" : dv::text::join_texts(counters, "\n")) + "\n" +
                  exit_handler(false) + "\n\n  FOR rec_row IN (\n" + indent_lines(checked->query, "    ") +
                  "\n  ) DO\n" + dv::text::join_texts(assignments, "\n") + "\n" + body + "\n  END FOR;\nEND";
  } else {
    std::string counter_text;
    // Each counter brings its own leading line feed, so an empty list adds nothing to the text.
    for (const auto& c : counters) counter_text += "\n" + c;
    // MySQL and MariaDB want variables declared first, then cursors, then handlers, and the pieces
    // follow that order. The NOT FOUND handler is confined to a block around FETCH; at procedure
    // level, a SELECT ... INTO in the body that finds no row would also set v_fetch_done and end
    // the loop early. The flag is tested before the body, so the body does not run again with old
    // values once the rows are used up.
    p.statement = head +
                  "  DECLARE v_cursor_open BOOLEAN DEFAULT FALSE;\n"
                  "  DECLARE v_fetch_done BOOLEAN DEFAULT FALSE;" +
                  counter_text + "\n" + declared + "\n  DECLARE cursor_rows CURSOR FOR\n" +
                  indent_lines(checked->query, "    ") + ";\n" + exit_handler(true) +
                  "\n\n"
                  "  OPEN cursor_rows;\n"
                  "  SET v_cursor_open = TRUE;\n"
                  "  read_loop: LOOP\n"
                  "    BEGIN\n"
                  "      DECLARE CONTINUE HANDLER FOR NOT FOUND SET v_fetch_done = TRUE;\n"
                  "      FETCH cursor_rows INTO " +
                  dv::text::join_texts(fetch, ", ") +
                  ";\n"
                  "    END;\n"
                  "    IF v_fetch_done THEN\n"
                  "      LEAVE read_loop;\n"
                  "    END IF;\n\n" +
                  body +
                  "\n  END LOOP;\n"
                  "  CLOSE cursor_rows;\n"
                  "  SET v_cursor_open = FALSE;\n"
                  "END";
  }
  // Takes the checked query rather than spec.select_sql, since a trailing ";" would break the
  // derived table it is placed in.
  p.set_based_alternative = set_based_alternative(spec, checked->query);
  p.chunked_alternative = chunked_alternative(spec);
  p.warnings = warnings_of(spec, auto_update->has_value(), p.set_based_alternative.has_value(),
                           p.chunked_alternative.has_value());
  return p;
}

dv::Expected<CursorPreview> preview_cursor_procedure(dv::db::DbManager& manager,
                                                     const dv::db::ConnectionHandle& handle,
                                                     const CursorProcedureSpec& spec) {
  // The manager's error has its own type, so only its message is passed on.
  auto kind = manager.engine_kind_of(handle);
  if (!kind) return dv::unexpected(kind.error().message());
  // This one engine kind covers both MariaDB and MySQL, as the message shows.
  if (*kind != dv::db::EngineKind::Mysql)
    return dv::unexpected(std::string("Cursor sihirbazı şu anda yalnızca MariaDB/MySQL destekler."));
  return build_cursor_preview(spec);
}

dv::json::Json json_write(const CursorPreview& p) {
  dv::json::Json out = dv::json::Json::object();
  // These two keys are in every reply, and warnings_of puts at least three entries in the list.
  out["statement"] = p.statement;
  out["warnings"] = p.warnings;
  if (p.set_based_alternative) out["setBasedAlternative"] = *p.set_based_alternative;
  if (p.chunked_alternative) out["chunkedAlternative"] = *p.chunked_alternative;
  return out;
}

}  // namespace dv::procgen::cursor

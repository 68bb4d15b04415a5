/*
 * Assembles the CREATE DATABASE and DROP DATABASE texts. The create path quotes the name first,
 * then a switch over the family checks the optional values and appends them as clauses, giving
 * either the finished text or a Turkish refusal. The drop path is a plain concatenation that
 * cannot refuse.
 */
#include "db/provider/database_ddl.h"

#include "core/text/blank.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

dv::Unexpected<std::string> refuse(std::string text) { return dv::unexpected(std::move(text)); }

// Charset and collation names mostly stand in the statement as bare words, so this check is what
// keeps blanks, quotes and semicolons out: utf8mb4_bin passes, utf8-mb4 and an empty text fail.
bool is_well_formed(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

dv::Expected<std::string> build_create_database(ServerFlavour family, std::string_view name,
                                                const std::optional<std::string>& charset,
                                                const std::optional<std::string>& collation) {
  if (dv::text::trim(name).empty()) return refuse("Veritabanı adı boş olamaz");
  // The name keeps its surrounding blanks inside the quotes.
  std::string out = "CREATE DATABASE " + quote_identifier_by_family(family, name);
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb:
      // Both values are checked before either clause is appended; when both are bad, the charset
      // is the one reported.
      if (charset && !is_well_formed(*charset)) return refuse("Geçersiz karakter seti: " + *charset);
      if (collation && !is_well_formed(*collation)) return refuse("Geçersiz collation: " + *collation);
      if (charset) out += " DEFAULT CHARACTER SET " + *charset;
      if (collation) out += " COLLATE " + *collation;
      return out;
    case ServerFlavour::Postgresql:
      if (collation) return refuse("PostgreSQL collation seçimini bu yolla desteklemiyor");
      // A value that is present but empty fails here too; a missing one leaves the clause out.
      if (charset && !is_well_formed(*charset)) return refuse("Geçersiz kodlama: " + *charset);
      if (charset) out += " ENCODING " + quote_literal_doubled(family, *charset);
      return out;
    case ServerFlavour::Mssql:
      if (charset) return refuse("MSSQL karakter seti yerine collation kullanır");
      if (collation && !is_well_formed(*collation)) return refuse("Geçersiz collation: " + *collation);
      if (collation) out += " COLLATE " + *collation;
      return out;
    case ServerFlavour::Sqlite: return refuse("SQLite veritabanı oluşturmayı desteklemiyor (dosya tabanlı)");
    case ServerFlavour::Firebird: break;
  }
  return refuse("Firebird veritabanı oluşturmayı bu yolla desteklemiyor");
}

std::string build_drop_database(ServerFlavour family, std::string_view name) {
  return "DROP DATABASE " + quote_identifier_by_family(family, name);
}

}  // namespace dv::db

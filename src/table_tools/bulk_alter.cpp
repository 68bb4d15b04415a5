/*
 * Builds the statements of a table-level change for each table in turn and runs them, keeping one
 * outcome per table. bulk_alter_tables refuses a request without a change, then gets a table's
 * whole list from bulk_alter_statements before executing any of it, so a malformed word stops that
 * table with nothing run. A statement that fails ends its own table, and the loop goes on to the
 * next.
 */
#include "table_tools/bulk_alter.h"

#include "db/manager/manager.h"
#include "db/quoting/quoting.h"

namespace dv::table_tools {

using dv::db::ServerFlavour;

namespace {

// Words that go into the statement unquoted.
bool well_formed(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    // Tested by range, so the locale plays no part: utf8mb4_unicode_ci passes, while a space,
    // quote or semicolon refuses the word.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// utf8mb4_general_ci gives utf8mb4. A name without an underscore, such as binary, comes back
// whole, because substr takes npos as the rest.
std::string charset_of_collation(const std::string& collation) { return collation.substr(0, collation.find('_')); }

}  // namespace

dv::Expected<std::vector<std::string>> bulk_alter_statements(const BulkAlterRequest& r, ServerFlavour family,
                                                             const std::string& table) {
  std::vector<std::string> out;
  switch (family) {
    case ServerFlavour::Postgresql:
    case ServerFlavour::Mssql:
    case ServerFlavour::Firebird:
      return dv::unexpected(std::string("Bu veritabanı ailesi toplu tablo düzenlemeyi desteklemiyor"));
    case ServerFlavour::Sqlite:
      if (r.engine || r.charset || r.collation)
        return dv::unexpected(std::string("SQLite ENGINE/CHARSET/COLLATION değişimini desteklemiyor"));
      // The table name is a value in sqlite_sequence here, so it is quoted as a literal and not as
      // an identifier.
      if (r.reset_auto_increment)
        out.push_back("DELETE FROM sqlite_sequence WHERE name = " + dv::db::quote_literal_doubled(family, table));
      return out;
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb: break;
  }
  const std::string q = dv::db::quote_identifier_by_family(family, table);
  if (r.engine) {
    if (!well_formed(*r.engine)) return dv::unexpected("Geçersiz engine adı: " + *r.engine);
    out.push_back("ALTER TABLE " + q + " ENGINE = " + *r.engine);
  }
  // A collation alone brings its own character set into the statement. DEFAULT concerns columns
  // added later; existing ones keep theirs.
  if (!r.charset && r.collation) {
    if (!well_formed(*r.collation)) return dv::unexpected("Geçersiz collation: " + *r.collation);
    out.push_back("ALTER TABLE " + q + " DEFAULT CHARACTER SET " + charset_of_collation(*r.collation) + " COLLATE " +
                  *r.collation);
  }
  if (r.charset) {
    if (!well_formed(*r.charset)) return dv::unexpected("Geçersiz karakter seti: " + *r.charset);
    if (r.collation && !well_formed(*r.collation)) return dv::unexpected("Geçersiz collation: " + *r.collation);
    std::string sql = "ALTER TABLE " + q + " DEFAULT CHARACTER SET " + *r.charset;
    if (r.collation) sql += " COLLATE " + *r.collation;
    out.push_back(std::move(sql));
  }
  // InnoDB lifts the value above the largest one in use: with rows up to 41 the next is 42.
  if (r.reset_auto_increment) out.push_back("ALTER TABLE " + q + " AUTO_INCREMENT = 1");
  return out;
}

dv::Expected<std::vector<BulkAlterEntry>> bulk_alter_tables(dv::db::DbManager& m, ServerFlavour family,
                                                            const BulkAlterRequest& r) {
  if (!r.engine && !r.charset && !r.collation && !r.reset_auto_increment)
    return dv::unexpected(std::string("Uygulanacak bir değişiklik seçilmedi"));
  std::vector<BulkAlterEntry> out;
  out.reserve(r.tables.size());
  for (const auto& table : r.tables) {
    BulkAlterEntry& entry = out.emplace_back();
    entry.table = table;
    auto statements = bulk_alter_statements(r, family, table);
    if (!statements) {
      entry.error = std::move(statements).error();
      continue;
    }
    // Stored before the run, so the entry also shows statements that a failure kept from running.
    entry.statements = std::move(*statements);
    for (const auto& sql : entry.statements) {
      auto ran = m.execute(r.handle, sql, r.database);
      if (!ran) {
        entry.error = dv::db::format_db_error(ran.error());
        break;
      }
      ++entry.applied;
    }
    entry.ok = !entry.error;
  }
  return out;
}

}  // namespace dv::table_tools

/*
 * Copies chosen tables of a backup into a MariaDB database through an open connection. The backup
 * is opened and its catalog read before the server is touched; then each table is created and
 * filled before the next one starts. copy_rows feeds the rows of the page walk into an InsertBatch
 * and sends its text whenever it is full, so no more than one statement's rows are gathered at a
 * time. The first error ends the run, and nothing here undoes the tables or chunks already sent.
 */
#include "bak/migrate.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "bak/bak_table_rows.h"
#include "bak/value_text.h"
#include "db/quoting/quoting.h"
#include "db/traits.h"

namespace dv::bak {
namespace {

// A table of 250 rows goes out as statements of 100, 100 and 50 rows.
constexpr std::size_t kRowsPerInsert = 100;
using dv::db::ServerFlavour;

void append_value(std::string& out, const BakColumn& column, const BakCell& cell) {
  if (cell.null) {
    out += "NULL";
  } else if (is_binary_kind(column.type_kind)) {
    out += 'X';
    out += '\'';
    // The first two characters of hex_text's result are skipped, as the X'...' form brings its own
    // marker for hex digits.
    out.append(hex_text(cell.bytes), 2);
    out += '\'';
  } else {
    // The scale comes from the column, not from its kind: bak_type_for fills the kind's scale for
    // decimal and numeric only, so a time or datetime2 kind would show 0 here.
    dv::db::append_literal_doubled(out, ServerFlavour::Mysql,
                                   format_bak_value(column.type_kind, cell.bytes, column.scale));
  }
}

// Rows gathered into one INSERT text until it holds a chunk.
class InsertBatch {
 public:
  // The table is held by reference and must outlive the batch. The INSERT head is built once, as
  // it is the same for every chunk.
  explicit InsertBatch(const BakTable& t) : table_(t) {
    head_ = "INSERT INTO " + dv::db::quote_identifier_by_family(ServerFlavour::Mysql, t.name) + " (";
    for (std::size_t k = 0; k < t.columns.size(); ++k) {
      if (k > 0) head_ += ", ";
      head_ += dv::db::quote_identifier_by_family(ServerFlavour::Mysql, t.columns[k].name);
    }
    head_ += ") VALUES ";
  }
  // Cells pair with columns by index, so they must come in the order of the table's columns and
  // may not outnumber them.
  void add(std::span<const BakCell> cells) {
    text_ += rows_ == 0 ? head_ : std::string(", ");
    text_ += '(';
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) text_ += ", ";
      append_value(text_, table_.columns[k], cells[k]);
    }
    text_ += ')';
    ++rows_;
  }
  bool full() const { return rows_ == kRowsPerInsert; }
  std::size_t rows() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  // Ends the statement and leaves the batch empty, so the next add starts again with the head.
  // Call it only when rows are held, since an empty batch would yield a lone semicolon.
  std::string take() {
    text_ += ';';
    rows_ = 0;
    return std::exchange(text_, {});
  }

 private:
  const BakTable& table_;
  std::string head_;
  std::string text_;
  std::size_t rows_ = 0;
};

// All rows of TABLE into the target, a chunk at a time as they are read; a
// failure after the first chunk says the table holds part of its rows.
Expected<void> copy_rows(dv::db::DbConnection& db, const dv::db::ConnectionHandle& handle, const std::string& target,
                         BakReader& reader, const BakCatalog& catalog, const BakTable& table) {
  InsertBatch batch(table);
  std::optional<std::string> failed;
  std::size_t copied = 0;
  auto send = [&] {
    // Read before take(), which sets the count back to 0.
    const std::size_t rows = batch.rows();
    auto done = db.run_query(handle, batch.take(), target);
    if (!done) {
      failed = done.error().message();
      // The copied count covers accepted chunks only: if the third chunk of 250 rows fails, the
      // message reports 200.
      if (copied > 0)
        *failed += fmt::format(" — '{}' tablosunda yarım satırlar kaldı: {} satır aktarıldı, kalanı aktarılmadı.",
                               table.name, copied);
    }
    copied += rows;
    return done.has_value();
  };
  auto walked = for_each_bak_row(reader, catalog, table, [&](std::span<const BakCell> cells) {
    batch.add(cells);
    // Returning false after a refused chunk stops the walk; the reason waits in failed.
    return !batch.full() || send();
  });
  if (!walked) return unexpected(std::move(walked).error());
  // The walk sends full chunks only, so the remainder goes out here.
  if (!failed && !batch.empty()) send();
  if (failed) return unexpected(std::move(*failed));
  return {};
}

}  // namespace

std::string mariadb_create_table(const BakTable& table) {
  std::string out =
      "CREATE TABLE IF NOT EXISTS " + dv::db::quote_identifier_by_family(ServerFlavour::Mysql, table.name) + " (\n";
  for (std::size_t k = 0; k < table.columns.size(); ++k) {
    const BakColumn& c = table.columns[k];
    if (k > 0) out += ",\n";
    out += fmt::format("  {} {} {}", dv::db::quote_identifier_by_family(ServerFlavour::Mysql, c.name),
                       mariadb_type_for(c.type_kind), c.is_nullable ? "NULL" : "NOT NULL");
  }
  // With IF NOT EXISTS, a table already there keeps its own definition and later receives the rows
  // on top of its own.
  out += "\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;\n";
  return out;
}

Expected<BakMigrateResult> migrate_bak_to_mariadb(dv::db::DbConnection& db, const dv::db::ConnectionHandle& handle,
                                                  const std::string& file_path,
                                                  const std::vector<std::string>& selected_tables,
                                                  const std::string& target_db) {
  auto reader = open_whole_bak(file_path);
  if (!reader) return unexpected(std::move(reader).error());
  auto catalog = read_bak_catalog(*reader);
  if (!catalog) return unexpected(std::move(catalog).error());
  // A table named twice is copied once.
  std::vector<const BakTable*> plans;
  for (const auto& name : selected_tables) {
    const BakTable* t = find_bak_table(catalog->inspection, name);
    // The plans point into the catalog, which must stay alive and unchanged until the last table
    // is copied. Names without a table are passed over.
    if (t != nullptr && std::find(plans.begin(), plans.end(), t) == plans.end()) plans.push_back(t);
  }
  auto used = db.run_query(handle, dv::db::mysql_use_statement(target_db) + ";", target_db);
  if (!used) return unexpected(fmt::format("Hedef veritabanı seçilemedi: {}", used.error().message()));
  BakMigrateResult result;
  for (const BakTable* t : plans) {
    auto created = db.run_query(handle, mariadb_create_table(*t), target_db);
    if (!created) return unexpected(fmt::format("Tablo oluşturulamadı ({}): {}", t->name, created.error().message()));
    auto copied = copy_rows(db, handle, target_db, *reader, *catalog, *t);
    if (!copied) return unexpected(fmt::format("Tablo verisi aktarılamadı ({}): {}", t->name, copied.error()));
    result.transferred_tables.push_back(t->name);
  }
  result.total_tables = result.transferred_tables.size();
  result.message = fmt::format("{} tablo başarıyla hedef veritabanına aktarıldı.", plans.size());
  return result;
}

}  // namespace dv::bak

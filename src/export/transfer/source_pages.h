// Every row of a source table, read a page at a time so a caller can write
// each page before the next is read, and no more than a page is held. A table keyed by one integer or text
// column is read by key (key > last, ordered by it), which costs the same
// for the last page as for the first; another key orders OFFSET pages; a
// table without a key is read in one request, since unordered pages could
// skip or repeat rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/records.h"
#include "db/server_version.h"

namespace dv::db {
class DbManager;
}

namespace dv::export_ {

inline constexpr std::uint32_t kSourcePageRows = 1000;

// What copying or dumping a table answers for a source definition without
// columns, which is how some engines read a table that does not exist:
// nothing is created from it.
inline constexpr std::string_view kSourceTableMissing =
    "Kaynak tablo tanımı alınamadı: tablo bulunamadı ya da kolonu yok";

class SourcePager {
 public:
  enum class Mode { ByKey, ByOffset, Whole };

  SourcePager(dv::db::DbManager& manager, dv::db::ConnectionHandle handle, std::string database, std::string table,
              dv::db::ServerFlavour family, const dv::db::TableDef& def);

  // The next page into PAGE (its rows replaced); false once the table is
  // done. A failure is the format_db_error text.
  dv::Expected<bool> next(dv::db::QueryResult& page);

  // Every page in order to TAKE, whose error text stops the reading and is
  // the answer: from one streaming read where the source's engine has one
  // (the same rows in the same order, one statement), else page by page
  // as next() reads them. A read failure is the format_db_error text.
  using PageTaker = std::function<std::optional<std::string>(dv::db::QueryResult& page)>;
  std::optional<std::string> each_page(const PageTaker& take);

  // Only the first MOST rows are wanted. A stream is read to its end even
  // when its taker stops, so a table holding more rows is paged, and a
  // table without a key is read in one request of MOST rows.
  void limit_rows(std::uint64_t most) { most_ = most; }
  // For a taker of each_page: the page it holds is the last one.
  void stop() { stopped_ = true; }

  Mode mode() const { return mode_; }
  // The quoted key columns the rows are read in order of; empty without a key.
  const std::string& order_by() const { return order_; }
  std::uint64_t requests() const { return requests_; }

 private:
  dv::db::DbManager& manager_;
  dv::db::ConnectionHandle handle_;
  std::string database_;
  std::string table_;
  dv::db::ServerFlavour family_;
  Mode mode_ = Mode::Whole;
  std::string key_;          // ByKey: the key column's name
  std::string order_;        // the quoted key columns
  std::optional<std::string> after_;  // ByKey: the filter for the next page
  std::uint64_t offset_ = 0;
  std::uint64_t requests_ = 0;
  std::optional<std::uint64_t> most_;
  bool done_ = false;
  bool stopped_ = false;
};

}  // namespace dv::export_

/*
 * Reads a table through the manager, either as one stream or as a series of requests. The
 * constructor picks the mode from the primary key and builds the ordering that both ways use.
 * each_page() tries the stream first and falls back to next(), which keeps its place between calls
 * in after_ and offset_ and sets done_ at the end. A row limit has to be set before reading
 * starts, since it decides between the two ways.
 */
#include "export/transfer/source_pages.h"

#include <limits>

#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "export/cells/cell_values.h"

namespace dv::export_ {

using dv::db::ServerFlavour;

namespace {

// The one request for a table without a key: as many rows as every engine's
// row limit takes.
constexpr std::uint32_t kWholeTable = std::numeric_limits<std::int32_t>::max();

// Passes streamed pages to the caller's function and keeps its error text, which the sink's bool
// cannot carry. stopped_ is a reference, so a stop() made inside take_ counts for that same page.
class Taker final : public dv::db::RowPageSink {
 public:
  Taker(const SourcePager::PageTaker& take, const bool& stopped) : take_(take), stopped_(stopped) {}
  bool page(dv::db::QueryResult& page) override {
    error = take_(page);
    return !error && !stopped_;
  }
  std::optional<std::string> error;

 private:
  const SourcePager::PageTaker& take_;
  const bool& stopped_;
};

}  // namespace

SourcePager::SourcePager(dv::db::DbManager& manager, dv::db::ConnectionHandle handle, std::string database,
                         std::string table, ServerFlavour family, const dv::db::TableDef& def)
    : manager_(manager),
      handle_(std::move(handle)),
      database_(std::move(database)),
      table_(std::move(table)),
      family_(family) {
  std::vector<const dv::db::ColumnDef*> key;
  for (const auto& c : def.columns) {
    if (!c.primary_key) continue;
    key.push_back(&c);
    if (!order_.empty()) order_ += ", ";
    order_ += dv::db::quote_identifier_by_family(family, c.name);
  }
  if (key.empty()) {
    mode_ = Mode::Whole;
  } else if (key.size() == 1 && value_kind_of_column(key[0]->data_type) != ValueKind::Decimal &&
             value_kind_of_column(key[0]->data_type) != ValueKind::Boolean) {
    // A lone primary key column has no duplicates, so "greater than the last key" skips no row.
    // Two key columns go by offset, because the filter compares just one.
    mode_ = Mode::ByKey;
    key_ = key[0]->name;
  } else {
    mode_ = Mode::ByOffset;
  }
}

std::optional<std::string> SourcePager::each_page(const PageTaker& take) {
  bool stream = !done_;
  // With a limit of 500, a table of 500 rows is streamed and one of 501 is paged. A failed count
  // also means paging.
  if (stream && most_) {
    auto n = manager_.count_table_rows(handle_, database_, table_, std::nullopt);
    stream = n && *n <= *most_;
  }
  if (stream) {
    dv::db::TableDataQuery query;
    query.database = database_;
    query.table = table_;
    query.limit = kSourcePageRows;
    if (!order_.empty()) query.order_by = order_;
    Taker taker(take, stopped_);
    auto streamed = manager_.stream_table_rows(handle_, query, taker);
    // The taker's own error goes first, as the stream may also report a failure once its sink has
    // refused a page.
    if (taker.error) return taker.error;
    if (!streamed) return dv::db::format_db_error(streamed.error());
    // False means nothing was streamed, and the paging below starts from the first row.
    if (*streamed) {
      ++requests_;
      done_ = true;
      return std::nullopt;
    }
  }
  dv::db::QueryResult page;
  while (true) {
    auto more = next(page);
    if (!more) return more.error();
    if (!*more) return std::nullopt;
    if (auto e = take(page)) return e;
    if (stopped_) return std::nullopt;
  }
}

dv::Expected<bool> SourcePager::next(dv::db::QueryResult& page) {
  if (done_) return false;
  dv::db::TableDataQuery query;
  query.database = database_;
  query.table = table_;
  query.limit = mode_ == Mode::Whole ? kWholeTable : kSourcePageRows;
  // The limit shortens only this single request; in the paged modes the taker ends the reading
  // with stop().
  if (mode_ == Mode::Whole && most_ && *most_ < query.limit) query.limit = static_cast<std::uint32_t>(*most_);
  if (!order_.empty()) query.order_by = order_;
  if (mode_ == Mode::ByKey) {
    query.where_clause = after_;
  } else if (mode_ == Mode::ByOffset) {
    // The query's offset has 32 bits, so a larger one fails here instead of wrapping round to rows
    // already read.
    if (offset_ > std::numeric_limits<std::uint32_t>::max())
      return dv::unexpected(std::string("Tablo sayfalı okunamıyor: 4294967295 satırdan sonrasına ulaşılamaz"));
    query.offset = static_cast<std::uint32_t>(offset_);
  }
  auto r = manager_.get_table_data(handle_, query);
  ++requests_;
  if (!r) return dv::unexpected(dv::db::format_db_error(r.error()));
  page = std::move(*r);
  page.affected_rows = 0;
  page.execution_time_ms = 0;
  // A short page is the last. A table of exactly 1000 rows costs a second request, whose empty
  // page is still handed on, as is the one page of an empty table.
  if (mode_ == Mode::Whole || page.rows.size() < kSourcePageRows) {
    done_ = true;
    return true;
  }
  // Counted in key mode too: if the mode changes after three full pages, the next request drops
  // the filter and starts at offset 3000.
  offset_ += page.rows.size();
  if (mode_ == Mode::ByKey) {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < page.columns.size(); ++i) {
      if (page.columns[i].name == key_) at = i;
    }
    const dv::db::Row& last = page.rows.back();
    const dv::db::CellValue* cell = at && *at < last.size() ? &last[*at] : nullptr;
    const std::string column = dv::db::quote_identifier_by_family(family_, key_);
    if (const auto* n = cell ? std::get_if<std::int64_t>(cell) : nullptr) {
      // Replaces the previous filter: a last key of 1000 in column id asks next for id > 1000.
      after_ = column + " > " + std::to_string(*n);
    } else if (const auto* s = cell ? std::get_if<std::string>(cell) : nullptr) {
      after_ = column + " > " + dv::db::quote_literal_doubled(family_, *s, family_ == ServerFlavour::Mssql);
    } else {
      // A key the filter cannot name (absent, NULL, bytes): the same order
      // goes on by offset.
      mode_ = Mode::ByOffset;
    }
  }
  return true;
}

}  // namespace dv::export_

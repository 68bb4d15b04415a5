// The data grid of a table in the schema public: one page of rows, the row
// count under the grid's filter, and the grid's edits written back in one
// transaction.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "db/grid_edits/grid_edits.h"
#include "db/json_out.h"
#include "db/postgres/pg_statements.h"
#include "db/postgres/postgres_engine.h"
#include "db/postgres/table_writes.h"
#include "db/quoting/quoting.h"

namespace dv::db::postgres {

namespace {

// public and the table name as one quoted identifier: a dot inside the name
// is part of it.
std::string table_ref(const std::string& table) {
  return "public." + quote_identifier_by_family(ServerFlavour::Postgresql, table);
}

// The grid's rows of the table, without the page.
std::string table_select(const TableDataQuery& q) {
  return "SELECT * FROM " + table_ref(q.table) + grid_user_clause(" WHERE ", q.where_clause) +
         grid_user_clause(" ORDER BY ", q.order_by);
}

std::string page_select(const TableDataQuery& q) {
  return table_select(q) + fmt::format(" LIMIT {} OFFSET {}", q.limit, q.offset);
}

// A cell as a parameter the server types from where it stands (the column
// it is set to or compared with), so dates, numerics, uuids and NULLs reach
// columns of any type; bytes travel in binary form.
void bind(PgParams& p, const CellValue& v) {
  switch (cell_kind(v)) {
    case CellKind::Null: p.add_null(); return;
    case CellKind::Bool: p.add(std::get<bool>(v) ? "true" : "false"); return;
    case CellKind::Int: p.add(std::to_string(std::get<std::int64_t>(v))); return;
    case CellKind::Float: {
      const double d = std::get<double>(v);
      if (std::isnan(d)) return p.add("NaN");
      if (std::isinf(d)) return p.add(d > 0 ? "Infinity" : "-Infinity");
      std::string text;
      json_out::number(text, d);
      return p.add(std::move(text));
    }
    case CellKind::Text: p.add(std::get<std::string>(v)); return;
    case CellKind::Blob: {
      const Bytes& b = std::get<Bytes>(v);
      return p.add(std::string(b.begin(), b.end()), true);
    }
  }
}

// The fewest inserts that go as one COPY: below it the check of the
// table costs more than it saves.
constexpr std::size_t kCopyRows = 64;

// Whether the changes are a run of inserts of the same columns, enough of
// them for COPY.
bool copyable_inserts(std::span<const DataChange> changes) {
  return changes.size() >= kCopyRows && grid_insert_run(changes, 0, SIZE_MAX, SIZE_MAX) == changes.size();
}

// Whether COPY carries every cell as an INSERT would bind it: bytes only
// into bytea columns (in COPY's hex form), where the bound bytes went alike.
bool copy_carries(std::span<const DataChange> changes, const std::set<std::string>& bytea) {
  for (const DataChange& change : changes) {
    for (const ColumnValue& v : change.values) {
      if (cell_kind(v.value) == CellKind::Blob && !bytea.contains(v.column)) return false;
    }
  }
  return true;
}

// Whether COPY writes into the table what INSERTs would: a plain or
// partitioned table without rules (COPY skips them), row security (COPY
// refuses it) or a column GENERATED ALWAYS AS IDENTITY (COPY fills it with
// the given value where an INSERT refuses it). Then the table's bytea
// columns, one a row (none: a row without a name).
class CopyTargetRows final : public PgRowConsumer {
 public:
  void row(const PGresult* r) override {
    if (PQnfields(r) < 2) return;
    fits = fits || (!PQgetisnull(r, 0, 0) && std::string_view(PQgetvalue(r, 0, 0)) == "t");
    if (!PQgetisnull(r, 0, 1)) bytea.insert(PQgetvalue(r, 0, 1));
  }
  bool fits = false;
  std::set<std::string> bytea;
};

using CopyTarget = PgCopyTarget;

dv::Expected<CopyTarget> copy_target(PgConnection& c, const std::string& quoted_table) {
  PgParams p;
  p.add(quoted_table);
  CopyTargetRows answer;
  auto ran = pg_run(c,
                    "SELECT t.relkind IN ('r', 'p') AND NOT t.relhasrules AND NOT t.relrowsecurity AND NOT EXISTS "
                    "(SELECT 1 FROM pg_catalog.pg_attribute a WHERE a.attrelid = t.oid AND a.attnum > 0 AND NOT "
                    "a.attisdropped AND a.attidentity = 'a'), b.attname FROM pg_catalog.pg_class t LEFT JOIN "
                    "pg_catalog.pg_attribute b ON b.attrelid = t.oid AND b.attnum > 0 AND NOT b.attisdropped AND "
                    "b.atttypid = 'pg_catalog.bytea'::pg_catalog.regtype WHERE t.oid = pg_catalog.to_regclass($1)",
                    &p, &answer, false);
  if (!ran) return dv::unexpected(std::move(ran).error());
  if (!answer.fits) return CopyTarget{};
  return CopyTarget{std::move(answer.bytea)};
}

using CopyTargets = PgCopyTargets;

// Whether the inserts go as one COPY, the question asked only the first
// time a table's inserts could; a failed question is no answer, and the
// inserts go one by one.
bool copy_fits(PgConnection& c, const std::string& quoted_table, std::span<const DataChange> changes,
               CopyTargets& known) {
  if (!copyable_inserts(changes)) return false;
  auto it = known.find(quoted_table);
  if (it == known.end()) {
    auto asked = copy_target(c, quoted_table);
    if (!asked) return false;
    it = known.emplace(quoted_table, std::move(*asked)).first;
  }
  return it->second && copy_carries(changes, *it->second);
}

// A value in COPY's text form, as bind() sends it.
void copy_value(std::string& out, const CellValue& v) {
  switch (cell_kind(v)) {
    case CellKind::Null: out += "\\N"; return;
    case CellKind::Bool: out += std::get<bool>(v) ? "true" : "false"; return;
    case CellKind::Int: json_out::int64(out, std::get<std::int64_t>(v)); return;
    case CellKind::Float: {
      const double d = std::get<double>(v);
      if (std::isnan(d)) out += "NaN";
      else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
      else json_out::number(out, d);
      return;
    }
    case CellKind::Text:
      for (char ch : std::get<std::string>(v)) {
        switch (ch) {
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default: out += ch;
        }
      }
      return;
    case CellKind::Blob: {
      // Into bytea only (copy_carries): its hex input, the backslash doubled for COPY.
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\\\x";
      for (std::uint8_t b : std::get<Bytes>(v)) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      return;
    }
  }
}

// The COPY of the inserts' columns and its rows.
std::string copy_statement(const std::string& quoted_table, const DataChange& first) {
  std::string sql = "COPY " + quoted_table + " (";
  for (std::size_t i = 0; i < first.values.size(); ++i) {
    if (i) sql += ", ";
    sql += quote_identifier_by_family(ServerFlavour::Postgresql, first.values[i].column);
  }
  return sql + ") FROM STDIN";
}

std::string copy_rows(std::span<const DataChange> changes) {
  std::string out;
  for (const DataChange& change : changes) {
    for (std::size_t i = 0; i < change.values.size(); ++i) {
      if (i) out += '\t';
      copy_value(out, change.values[i].value);
    }
    out += '\n';
  }
  return out;
}

}  // namespace

DbResult<QueryResult> PostgresEngine::get_table_data(const ConnectionHandle& h, const TableDataQuery& q) {
  auto pool = postgres_pool_for_database(h.session_id, q.database);
  if (!pool) return db_fail(std::move(pool).error());
  const auto start = std::chrono::steady_clock::now();
  return pg_run_query(**pool, page_select(q), nullptr, start);
}

DbResult<std::string> PostgresEngine::get_table_data_json(const ConnectionHandle& h, const TableDataQuery& q) {
  auto pool = postgres_pool_for_database(h.session_id, q.database);
  if (!pool) return db_fail(std::move(pool).error());
  return pg_run_query_json(**pool, page_select(q));
}

DbResult<bool> PostgresEngine::stream_table_rows(const ConnectionHandle& h, const TableDataQuery& q,
                                                 RowPageSink& sink) {
  auto pool = postgres_pool_for_database(h.session_id, q.database);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = pg_acquire(**pool);
  if (!lease) return db_fail(std::move(lease).error());
  auto read = pg_stream_rows(**lease, table_select(q), q.limit, sink);
  if (!read) return db_fail(DbError::query(std::move(read).error()));
  return true;
}

DbResult<std::uint64_t> PostgresEngine::count_table_rows(const ConnectionHandle& h, const std::string& database,
                                                         const std::string& table, const OptText& where_clause) {
  auto pool = postgres_pool_for_database(h.session_id, database);
  if (!pool) return db_fail(std::move(pool).error());
  auto r = pg_run_query(**pool, "SELECT COUNT(*) FROM " + table_ref(table) + grid_user_clause(" WHERE ", where_clause),
                        nullptr, std::chrono::steady_clock::now());
  if (!r) return db_fail(std::move(r).error());
  const auto* n = !r->rows.empty() && !r->rows[0].empty() ? std::get_if<std::int64_t>(&r->rows[0][0]) : nullptr;
  if (!n) return db_fail(DbError::query("Satır sayısı okunamadı"));
  return *n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(*n);
}

DbResult<std::uint64_t> PostgresEngine::apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                             const std::string& table, const std::vector<DataChange>& changes) {
  return apply_one_change_set(*this, h, database, table, changes);
}

DbResult<std::vector<std::uint64_t>> pg_write_change_sets(PgConnection& c, const std::vector<DataChangeSet>& sets,
                                                          PgCopyTargets& known, bool commit,
                                                          std::optional<std::size_t>* refused) {
  std::optional<std::size_t> refused_at;  // the change of the last failure, when it was one row's
  std::vector<std::string> quoted_tables;
  std::vector<bool> by_copy;
  quoted_tables.reserve(sets.size());
  by_copy.reserve(sets.size());
  for (const DataChangeSet& set : sets) {
    quoted_tables.push_back(table_ref(set.table));
    // Asked before the transaction, which a refused question would end.
    by_copy.push_back(copy_fits(c, quoted_tables.back(), set.changes, known));
  }
  // BEGIN goes with the first COPY when one leads, and COMMIT with a COPY
  // that ends the sets: a round trip each fewer.
  bool begun = false;
  // What ends the writes: the commit, or the checks the commit would make
  // (the deferred constraints) when the caller commits later, so that a
  // row they refuse still fails the writes.
  const char* closing = commit ? "COMMIT" : "SET CONSTRAINTS ALL IMMEDIATE";
  bool closed = false;
  std::optional<std::string> commit_failed;
  auto begin = [&]() -> std::optional<std::string> {
    if (begun) return std::nullopt;
    begun = true;
    if (!c.run_plain("BEGIN")) return c.error();
    return std::nullopt;
  };
  // Rolled back here; the pool's reset does it too should this fail.
  auto fail = [&](std::string text) -> DbResult<std::vector<std::uint64_t>> {
    (void)c.run_plain("ROLLBACK");
    return db_fail(DbError::query(std::move(text)));
  };
  const GridDialect dialect{ServerFlavour::Postgresql, " IS NOT DISTINCT FROM ?", false, true};
  std::vector<std::uint64_t> counts(sets.size(), 0);
  bool together_used = false;
  // Writes every change of set S; TOGETHER lets a run of inserts of the
  // same columns go as one INSERT of many rows. The statements go in
  // pipelines of up to 500, one round trip each. A text the connection has
  // not prepared yet is prepared with the pipeline empty: a refused one
  // then follows the changes before it, as it would one by one, and nothing
  // of the pipeline leaves the cache.
  auto write = [&](std::size_t s, bool together) -> std::optional<std::string> {
    constexpr std::size_t kPipelineLength = 500;
    const auto& changes = sets[s].changes;
    const std::string& quoted_table = quoted_tables[s];
    std::uint64_t& total = counts[s];
    struct Sent {
      std::size_t change;  // the first change of the statement
      std::size_t rows;
    };
    std::vector<PgPipelined> pipeline;
    std::vector<Sent> sent;
    pipeline.reserve(std::min(kPipelineLength, changes.size()));
    auto run_pipeline = [&]() -> std::optional<std::string> {
      const PgPipelineOutcome o = pg_run_pipeline(c, pipeline);
      for (std::size_t k = 0; k < o.counts.size(); ++k) {
        const DataChange& change = changes[sent[k].change];
        // The server counts the rows an update or delete matched.
        if (grid_change_keyed(change) && o.counts[k] > 1)
          return grid_change_matches_many(sent[k].change + 1, change, o.counts[k]);
        total += o.counts[k];
      }
      if (o.error) {
        const std::size_t k = o.counts.size();
        if (k < sent.size() && sent[k].rows == 1 && !c.lost()) refused_at = sent[k].change;
        return o.error;
      }
      pipeline.clear();
      sent.clear();
      return std::nullopt;
    };
    for (std::size_t i = 0; i < changes.size();) {
      const std::size_t run = together ? grid_insert_run(changes, i, kInsertRunMarkers, kInsertRunBytes) : 1;
      together_used = together_used || run > 1;
      auto st = run > 1 ? dv::Expected<GridStatement>(grid_insert_rows_statement(dialect, quoted_table, changes, i, run))
                        : grid_change_statement(dialect, quoted_table, changes[i]);
      if (!st || !c.is_prepared(st->sql)) {
        if (auto failed = run_pipeline()) return failed;
      }
      if (!st) return std::move(st).error();
      auto prepared = c.prepare(st->sql, false);
      if (!prepared) return std::move(prepared).error();
      PgPipelined& next = pipeline.emplace_back();
      next.name = (*prepared)->name;
      for (const CellValue* v : st->cells) bind(next.params, *v);
      sent.push_back({i, run});
      i += run;
      if (pipeline.size() == kPipelineLength) {
        if (auto failed = run_pipeline()) return failed;
      }
    }
    return run_pipeline();
  };
  auto write_all = [&](bool together) -> std::optional<std::string> {
    for (std::size_t s = 0; s < sets.size(); ++s) {
      if (together && by_copy[s]) {
        together_used = true;
        const bool last = s + 1 == sets.size();
        PgCopyOutcome o = pg_copy_in(c, begun ? "" : "BEGIN", copy_statement(quoted_tables[s], sets[s].changes.front()),
                                     copy_rows(sets[s].changes), last ? closing : "");
        begun = true;
        if (!o.copied) return o.error.value_or(pg_connection_error(c.raw()));
        counts[s] = *o.copied;
        // After the rows only the closing statement can fail, on the
        // deferred checks at the earliest: no row alone says more.
        closed = last;
        if (last) commit_failed = std::move(o.error);
        continue;
      }
      if (auto failed = begin()) return failed;
      if (auto failed = write(s, together)) return failed;
    }
    return std::nullopt;
  };
  std::optional<std::string> failed = write_all(true);
  if (failed && together_used && !c.lost()) {
    // A refused COPY or INSERT of many rows says less than its rows one by
    // one: they are written again so, and the refusal is the one they meet.
    if (!c.run_plain("ROLLBACK") || !c.run_plain("BEGIN")) return fail(c.error());
    std::fill(counts.begin(), counts.end(), 0);
    refused_at.reset();
    failed = write_all(false);
  }
  if (failed) {
    if (refused) *refused = refused_at;
    return fail(std::move(*failed));
  }
  if (commit_failed) return fail(std::move(*commit_failed));
  if (!closed && begun && !c.run_plain(closing)) return fail(c.error());
  return counts;
}

namespace {

// Every set in one transaction on a connection of the pool.
DbResult<std::vector<std::uint64_t>> write_change_sets(PostgresEngine& e, const ConnectionHandle& h,
                                                       const std::string& database,
                                                       const std::vector<DataChangeSet>& sets, CopyTargets& known) {
  auto pool = e.postgres_pool_for_database(h.session_id, database);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = pg_acquire(**pool);
  if (!lease) return db_fail(std::move(lease).error());
  return pg_write_change_sets(**lease, sets, known, true);
}

}  // namespace

DbResult<std::vector<std::uint64_t>> PostgresEngine::apply_data_change_sets(const ConnectionHandle& h,
                                                                           const std::string& database,
                                                                           const std::vector<DataChangeSet>& sets) {
  CopyTargets known;
  return write_change_sets(*this, h, database, sets, known);
}

}  // namespace dv::db::postgres

/*
 * Searches the cells of the listed tables and collects, per table, the matches to report and the
 * edits to write. find_replace runs one TableScan for each table, and a scan fills only the result
 * and edit list it was given. Writing starts after the last scan, so a page read that fails on a
 * later table ends the call with nothing changed. A dry run collects no edits and therefore never
 * reaches the write.
 */
#include "table_tools/find_replace.h"

#include <algorithm>
#include <unordered_set>

#include "db/manager/manager.h"
#include "export/transfer/source_pages.h"
#include "table_tools/text_match.h"

DV_JSON_INSTANTIATE(dv::table_tools::FindReplaceRequest);
DV_JSON_INSTANTIATE(dv::table_tools::FindReplaceResult);

namespace dv::table_tools {

using dv::db::ServerFlavour;

namespace {

// Counted per table, not for the whole call.
constexpr std::uint32_t kDefaultRowLimit = 100000;

// The first column of that exact name, or none when the page does not carry it.
std::optional<std::size_t> position_of(const std::vector<dv::db::ColumnMeta>& columns, const std::string& name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == name) return i;
  }
  return std::nullopt;
}

// One table's scan; its pending edits wait for the one write of the call.
class TableScan {
 public:
  // Keeps references to the request, the result and the edit list, so all three must outlive the
  // scan.
  TableScan(dv::db::DbManager& m, ServerFlavour family, const FindReplaceRequest& r, std::uint64_t limit,
            FindReplaceTableResult& out, std::vector<dv::db::DataChange>& edits)
      : m_(m), family_(family), r_(r), limit_(limit), out_(out), edits_(edits) {}

  // A failed page read is the call's answer.
  std::optional<std::string> run() {
    auto def = m_.get_table_def(r_.handle, r_.database, out_.table);
    // A definition that cannot be read is this table's error; returning none lets the call go on
    // with the next table.
    if (!def) {
      out_.error = dv::db::format_db_error(def.error());
      return std::nullopt;
    }
    if (!choose_columns(*def)) return std::nullopt;
    for (const auto& c : def->columns) {
      if (c.primary_key) keys_.push_back(c.name);
    }
    // In key order, as the one streamed read where the engine has one.
    dv::export_::SourcePager pager(m_, r_.handle, r_.database, out_.table, family_, *def);
    pager.limit_rows(limit_);
    auto failed = pager.each_page([&](dv::db::QueryResult& page) -> std::optional<std::string> {
      // The callback itself reports no failure: a finished table stops the pager, and what
      // each_page returns is a failed read.
      if (!scan_page(page)) pager.stop();
      return std::nullopt;
    });
    if (failed) return failed;
    // Edits gathered from earlier rows are dropped too, so the table is not written in part. Its
    // matches stay in the report.
    if (missing_key_) {
      out_.error = "Tabloda birincil anahtar yok; güvenli değiştirme yapılamaz";
      edits_.clear();
    }
    return std::nullopt;
  }

 private:
  bool choose_columns(const dv::db::TableDef& def) {
    if (!r_.columns.empty()) {
      std::unordered_set<std::string> present;
      for (const auto& c : def.columns) present.insert(c.name);
      for (const auto& name : r_.columns) {
        if (!present.contains(name)) {
          out_.error = "\"" + name + "\" kolonu tabloda yok";
          return false;
        }
      }
      // Taken as given, with repeats and with columns that are not text-like; scan_page skips
      // cells that hold no string.
      search_ = r_.columns;
    } else {
      for (const auto& c : def.columns) {
        if (is_text_like_column(c.data_type)) search_.push_back(c.name);
      }
    }
    if (search_.empty()) {
      out_.error = "Aranacak metin kolonu bulunamadı";
      return false;
    }
    return true;
  }

  // False once the table is done: the row limit reached, or an edit that
  // no whole key can name.
  bool scan_page(dv::db::QueryResult& page) {
    // Positions are looked up once per page and then used for its rows.
    std::vector<std::optional<std::size_t>> at;
    at.reserve(search_.size());
    for (const auto& name : search_) at.push_back(position_of(page.columns, name));
    std::vector<std::optional<std::size_t>> key_at;
    // False from the start for a table without a primary key. That matters only when a row has an
    // edit, so a dry run still reports the matches of such a table.
    bool whole_key = !keys_.empty();
    for (const auto& name : keys_) {
      key_at.push_back(position_of(page.columns, name));
      whole_key = whole_key && key_at.back().has_value();
    }
    const std::string replacement = r_.replace.value_or("");
    for (auto& row : page.rows) {
      ++scanned_;
      // One update per row gathers all its changed columns.
      dv::db::DataChange edit{"update", {}, {}};
      for (std::size_t s = 0; s < search_.size(); ++s) {
        if (!at[s] || *at[s] >= row.size()) continue;
        const auto* text = std::get_if<std::string>(&row[*at[s]]);
        if (!text) continue;
        auto replaced = replace_in_text(*text, r_.search, replacement, r_.case_sensitive, r_.whole_word);
        if (replaced.count == 0) continue;
        if (!r_.dry_run) {
          // A column named twice is written once: PostgreSQL refuses SET c = .., c = ..
          auto same = std::find_if(edit.values.begin(), edit.values.end(),
                                   [&](const dv::db::ColumnValue& v) { return v.column == search_[s]; });
          // A repeated column reads the same original cell again, so the value is the same. The
          // report still gets an entry for each time it was named.
          if (same == edit.values.end()) edit.values.push_back({search_[s], replaced.text});
          else same->value = replaced.text;
        }
        // The text is moved here, so this has to come after the copy into the edit.
        out_.matches.push_back({scanned_, search_[s], *text, std::move(replaced.text)});
      }
      if (!edit.values.empty()) {
        bool keyed = whole_key;
        // Starting from whole_key keeps the loop from dereferencing a position that was not found.
        for (std::size_t k = 0; keyed && k < keys_.size(); ++k) keyed = *key_at[k] < row.size();
        if (!keyed) {
          missing_key_ = true;
          return false;
        }
        // The key takes the values as read. If a key column is itself replaced, the edit still
        // names the row by its old value.
        for (std::size_t k = 0; k < keys_.size(); ++k) edit.key.push_back({keys_[k], row[*key_at[k]]});
        edits_.push_back(std::move(edit));
      }
      // Checked after the row is handled, so a limit of 3 scans three rows. The flag says the
      // limit was reached, also when the table has exactly three.
      if (scanned_ >= limit_) {
        out_.scan_limited = true;
        return false;
      }
    }
    return true;
  }

  dv::db::DbManager& m_;
  ServerFlavour family_;
  const FindReplaceRequest& r_;
  std::uint64_t limit_;
  FindReplaceTableResult& out_;
  std::vector<dv::db::DataChange>& edits_;
  std::vector<std::string> search_;
  std::vector<std::string> keys_;
  // Runs on across pages, which makes it the row number of a match within the whole scan.
  std::uint64_t scanned_ = 0;
  bool missing_key_ = false;
};

}  // namespace

std::optional<std::string> find_replace_request_refusal(const FindReplaceRequest& r) {
  if (r.search.empty()) return std::string("Aranacak metin boş olamaz");
  return std::nullopt;
}

dv::Expected<FindReplaceResult> find_replace(dv::db::DbManager& m, ServerFlavour family, const FindReplaceRequest& r) {
  if (auto refusal = find_replace_request_refusal(r)) return dv::unexpected(std::move(*refusal));
  const std::uint64_t limit = r.max_rows ? std::max<std::uint32_t>(*r.max_rows, 1) : kDefaultRowLimit;
  FindReplaceResult out;
  // Sized before the loop, so the references handed to the scans stay valid.
  out.tables.resize(r.tables.size());
  std::vector<std::vector<dv::db::DataChange>> edits(r.tables.size());
  for (std::size_t t = 0; t < r.tables.size(); ++t) {
    out.tables[t].table = r.tables[t];
    if (auto failed = TableScan(m, family, r, limit, out.tables[t], edits[t]).run()) return dv::unexpected(*failed);
    out.total_matches += out.tables[t].matches.size();
  }
  // Every table's edits in one transaction: a refused one undoes them all
  // (where the tables can be undone).
  std::vector<dv::db::DataChangeSet> sets;
  // Tables without edits get no set, so positions shift. With edits in tables 0 and 2, owners is
  // {0, 2} and the second count belongs to table 2.
  std::vector<std::size_t> owners;
  for (std::size_t t = 0; t < edits.size(); ++t) {
    if (edits[t].empty()) continue;
    sets.push_back({r.tables[t], edits[t]});
    owners.push_back(t);
  }
  if (sets.empty()) return out;
  auto counts = m.apply_data_change_sets(r.handle, r.database, sets);
  // The error replaces the whole answer, matches included.
  if (!counts) return dv::unexpected(dv::db::format_db_error(counts.error()));
  for (std::size_t i = 0; i < owners.size() && i < counts->size(); ++i) {
    out.tables[owners[i]].applied = (*counts)[i];
    out.total_applied += (*counts)[i];
  }
  return out;
}

}  // namespace dv::table_tools

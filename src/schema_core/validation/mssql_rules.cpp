// SQL Server's rule family: cascade paths and cycles, RESTRICT, key sizes,
// large and nullable key columns, long NVARCHAR columns.
#include <algorithm>
#include <unordered_map>

#include "core/text/join.h"
#include "schema_core/dialect/column_types.h"
#include "schema_core/validation/check_rules.h"
#include "schema_core/validation/rule_ops.h"

namespace dv::schema_core {
namespace {

// Finds what clashes with SQL Server's limits on cascades, keys and column types.
// check_mssql_rules first runs cascade_analysis over all tables together, since paths and cycles
// cross from table to table, and then table_rules on one table after another. The analysis runs
// once for delete and once for update, each time on a fresh graph whose edges lead from the
// referenced table to the referencing one. Findings are appended to the caller's list.
constexpr auto kError = DiagnosticSeverity::error;
constexpr auto kWarning = DiagnosticSeverity::warning;
constexpr auto kInfo = DiagnosticSeverity::info;

// Per start table and action; no entry deeper than kMaxDepth edges is pushed.
constexpr std::size_t kMaxEntries = 20000;
constexpr std::size_t kMaxDepth = 63;

// An unset action equals none of these strings and so does not cascade. The comparison is
// case-sensitive.
bool is_cascading(const std::optional<std::string>& action) {
  return action == "CASCADE" || action == "SET NULL" || action == "SET DEFAULT";
}

// One pending step of the walk. The table pointer refers to strings owned by the start names and
// the edges, which must not move while the stack is in use; the labels are the edges walked to get
// here.
struct PathEntry {
  const std::string* table;
  std::vector<std::string> labels;
  std::size_t depth;
};

// Walks depth first from each start and counts arrivals per table; a second arrival is a second
// path. With A → B, A → C, B → D and C → D, D is reached through C, then through B, and the
// finding names the labels of that later walk. The first finding ends the search for the action.
void multiple_paths(std::string_view action, const CascadeAdjacency& adjacency,
                    const std::vector<std::string>& starts, std::vector<SchemaDiagnostic>& out) {
  for (const std::string& start : starts) {
    std::unordered_map<std::string, std::size_t> counts;
    std::vector<PathEntry> stack;
    stack.push_back({&start, {}, 0});
    std::size_t taken = 0;
    // At the cap the walk from this start ends without a finding and the next start is tried.
    while (!stack.empty() && taken < kMaxEntries) {
      ++taken;
      PathEntry entry = std::move(stack.back());
      stack.pop_back();
      const auto edges = adjacency.find(*entry.table);
      if (edges == adjacency.end()) continue;
      for (const CascadeEdge* e : edges->second) {
        // A label is used once per path, which keeps a walk from circling in a cycle without end.
        if (std::find(entry.labels.begin(), entry.labels.end(), e->label) != entry.labels.end()) continue;
        std::vector<std::string> labels = entry.labels;
        labels.push_back(e->label);
        // An arrival back at the start is a cycle, which cascade_analysis searches for separately.
        if (++counts[e->child] > 1 && e->child != start) {
          std::sort(labels.begin(), labels.end());
          labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
          out.push_back(make_finding("M001", kError,
                                     "Multiple cascade paths (" + std::string(action) + "): " + start + " → " +
                                         e->child + "; çakışan ilişkiler: " + text::join_texts(labels, ", ")));
          return;
        }
        // The start has depth 0. An entry of depth 63 still pushes one of depth 64, whose edges
        // are counted but followed no further.
        if (entry.depth <= kMaxDepth) stack.push_back({&e->child, std::move(labels), entry.depth + 1});
      }
    }
  }
}

void cascade_analysis(const std::vector<Table>& tables, std::vector<SchemaDiagnostic>& out) {
  for (std::string_view action : {"delete", "update"}) {
    std::vector<CascadeEdge> edges;
    for (const auto& t : tables) {
      for (const auto& fk : t.foreign_keys) {
        if (is_cascading(action == "delete" ? fk.on_delete : fk.on_update)) {
          edges.push_back({fk.ref_table, t.name, fk_label(fk)});
        }
      }
    }
    if (edges.empty()) continue;
    CascadeAdjacency adjacency;
    std::vector<std::string> names;
    // The edge list is complete before addresses are taken; a later push_back could move the
    // elements and leave the adjacency with dangling pointers.
    for (const auto& e : edges) {
      adjacency[e.parent].push_back(&e);
      names.push_back(e.parent);
      names.push_back(e.child);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    multiple_paths(action, adjacency, names, out);

    // Parents tried in ascending order, so the cycle named is the same on every run.
    NameSet done;
    for (const auto& start : names) {
      // A table without outgoing edges cannot lie on a cycle.
      if (!adjacency.count(start)) continue;
      std::vector<std::string> path;
      // The path starts empty for each start, while done carries over so that cleared tables are
      // not walked again. For A → B by f1 and B → A by f2 the text reads "A -> B -> f2 -> f1".
      if (auto cycle = find_cascade_cycle(start, adjacency, path, done)) {
        out.push_back(make_finding("M002", kError,
                                   "Cascade grafiğinde döngü (" + std::string(action) + "): " + text::join_texts(*cycle, " -> ")));
        break;
      }
    }
  }
}

// VARBINARY up to 8000 bytes is an ordinary key column.
bool is_large(const Column& c) {
  // A binary or string type that parses without a length counts as large.
  const LogicalType t = parse_data_type(c.data_type);
  if (t.kind == "binary") return !t.length || *t.length > 8000;
  if (t.kind == "string") return !t.length || *t.length > 4000;
  return t.kind == "text" || t.kind == "json" || t.kind == "blob";
}

void table_rules(const Table& t, std::vector<SchemaDiagnostic>& out) {
  const auto add = [&](std::string_view code, DiagnosticSeverity severity, std::string message,
                       std::optional<std::string> column = std::nullopt) {
    out.push_back(make_finding(code, severity, std::move(message), t.name, std::move(column)));
  };
  for (const auto& fk : t.foreign_keys) {
    // Such a key is also an edge from the table to itself in the cascade graph, so it can show up
    // as an M002 cycle too.
    if (fk.ref_table == t.name && (is_cascading(fk.on_delete) || is_cascading(fk.on_update))) {
      add("M003", kError, "Self-reference FK'de CASCADE/SET NULL/SET DEFAULT kullanılamaz: " + t.name);
    }
    for (const auto* action : {&fk.on_delete, &fk.on_update}) {
      if (*action == "RESTRICT") add("M004", kInfo, "RESTRICT → NO ACTION çevrilecek: " + t.name + "." + fk_label(fk));
    }
  }
  // SQL Server clusters a primary key unless told otherwise, so an unset flag counts as clustered.
  // Two national strings of length 250 estimate to 1000 bytes and are reported.
  if (t.primary_key && t.primary_key->clustered.value_or(true) &&
      estimate_key_bytes("mssql", t.columns, t.primary_key->columns) > 900) {
    add("M005", kWarning, "Clustered PK anahtar boyutu 900 baytı aşıyor: " + t.name);
  }
  for (const auto& ix : t.indexes) {
    const std::string label = index_label(t.name, ix);
    const bool clustered = ix.clustered.value_or(false);
    // An index is nonclustered unless marked, and the limit itself still passes: a national string
    // of length 850 gives 1700 bytes and is accepted, one of 851 gives 1702 and is reported.
    const std::uint64_t limit = clustered ? 900 : 1700;
    const std::uint64_t bytes = estimate_key_bytes("mssql", t.columns, ix.columns);
    if (bytes > limit) {
      add("M005", kWarning,
          std::string(clustered ? "Clustered" : "Nonclustered") + " index anahtar boyutu " + std::to_string(bytes) +
              " bayt (limit " + std::to_string(limit) + "): " + t.name + "." + label);
    }
    for (const auto& name : ix.columns) {
      const Column* c = find_column(t, name);
      // The size estimate adds 0 bytes for a national string without a length, so this test is
      // what catches it. One finding per index is enough.
      if (c && is_large(*c)) {
        add("M006b", kError, "MAX/LOB kolon index anahtarı olamaz: " + t.name + "." + label);
        break;
      }
    }
    // SQL Server treats NULLs as equal in a unique index. Only the first nullable key column is
    // named.
    if (ix.unique && !ix.columns.empty() && !t.columns.empty()) {
      for (const auto& name : ix.columns) {
        const Column* c = find_column(t, name);
        if (c && c->nullable) {
          add("M007", kWarning, "UNIQUE nullable kolon yalnızca bir NULL'a izin verir: " + t.name + "." + c->name,
              c->name);
          break;
        }
      }
    }
  }
  for (const auto& c : t.columns) {
    const LogicalType type = parse_data_type(c.data_type);
    if (type.kind == "string" && type.national && type.length && *type.length > 4000) {
      add("M006", kInfo, "NVARCHAR > 4000 → NVARCHAR(MAX): " + t.name + "." + c.name, c.name);
    }
  }
}

}  // namespace

void check_mssql_rules(const std::vector<Table>& tables, std::vector<SchemaDiagnostic>& out) {
  cascade_analysis(tables, out);
  for (const auto& t : tables) table_rules(t, out);
}

}  // namespace dv::schema_core

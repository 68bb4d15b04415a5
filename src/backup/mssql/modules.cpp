/*
 * Reads views, functions and procedures with their dependencies, puts them in an order in which
 * they can be created, and writes their drop and create texts. The two read functions pass their
 * rows on to the row readers; order_modules then combines both results, matching them by
 * object_id. The drop and create texts are built from one module at a time and know nothing of the
 * order, so the caller has to walk the ordered list, backwards for drops.
 */
#include "backup/mssql/modules.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "backup/mssql/names.h"
#include "core/text/unicode.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

namespace {

// The catalog's two-character code without its trailing blank.
std::string_view type_code(const MssqlModule& m) {
  // The result points into m.type and must not outlive the module.
  std::string_view t = m.type;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// Rank among modules that are ready together; it never overrides a dependency. Unknown codes come
// last.
int type_order(const MssqlModule& m) {
  const std::string_view t = type_code(m);
  if (t == "V") return 0;
  if (t == "FN" || t == "IF" || t == "TF") return 1;
  if (t == "P") return 2;
  return 3;
}

std::string_view keyword(const MssqlModule& m) {
  const std::string_view t = type_code(m);
  if (t == "V") return "VIEW";
  if (t == "P") return "PROCEDURE";
  return "FUNCTION";
}

}  // namespace

// The LEFT JOIN keeps an object that has no sql_modules row, so it reaches read_module_rows with a
// null definition instead of vanishing from the backup.
dv::Expected<std::vector<MssqlModule>> read_modules(const MssqlCatalog& catalog) {
  auto r = catalog.query(fmt::format(
      "SELECT o.object_id, o.type, s.name, o.name, m.definition, m.uses_ansi_nulls, m.uses_quoted_identifier FROM "
      "{0}.sys.objects o JOIN {0}.sys.schemas s ON s.schema_id = o.schema_id LEFT JOIN {0}.sys.sql_modules m ON "
      "m.object_id = o.object_id WHERE o.type IN ('V', 'P', 'FN', 'IF', 'TF') AND o.is_ms_shipped = 0 ORDER BY CASE "
      "o.type WHEN 'V' THEN 0 WHEN 'FN' THEN 1 WHEN 'IF' THEN 1 WHEN 'TF' THEN 1 ELSE 2 END, s.name, o.name",
      catalog.qualifier()));
  if (!r) return dv::unexpected("MSSQL view/rutin metaverisi alınamadı: " + r.error().message());
  return read_module_rows(r->rows, catalog.database);
}

// The GROUP BY reduces several references between the same two objects to one row. Both ends must
// be user modules; references to tables do not affect the order.
dv::Expected<std::vector<MssqlModuleDependency>> read_module_dependencies(const MssqlCatalog& catalog) {
  auto r = catalog.query(fmt::format(
      "SELECT d.referencing_id, d.referenced_id FROM {0}.sys.sql_expression_dependencies d JOIN {0}.sys.objects "
      "referencing_object ON referencing_object.object_id = d.referencing_id JOIN {0}.sys.objects referenced_object "
      "ON referenced_object.object_id = d.referenced_id WHERE referencing_object.type IN ('V', 'P', 'FN', 'IF', 'TF') "
      "AND referenced_object.type IN ('V', 'P', 'FN', 'IF', 'TF') AND referencing_object.is_ms_shipped = 0 AND "
      "referenced_object.is_ms_shipped = 0 GROUP BY d.referencing_id, d.referenced_id",
      catalog.qualifier()));
  if (!r) return dv::unexpected("MSSQL modül bağımlılıkları alınamadı: " + r.error().message());
  return read_dependency_rows(r->rows);
}

// Equal modules compare false both ways, as the sort in order_modules requires.
bool compare_mssql_modules(const std::vector<MssqlModule>& modules, std::size_t i, std::size_t j) {
  const MssqlModule& a = modules[i];
  const MssqlModule& b = modules[j];
  if (type_order(a) != type_order(b)) return type_order(a) < type_order(b);
  // Byte order, whatever the server's collation.
  if (a.schema != b.schema) return a.schema < b.schema;
  return a.name < b.name;
}

// A topological sort that picks the best-ranked ready module each round. If view V uses function
// F, V has in-degree 1 and waits; F is emitted, V drops to 0 and follows, although views rank
// before functions. An empty input gives an empty list.
dv::Expected<std::vector<MssqlModule>> order_modules(const std::vector<MssqlModule>& modules,
                                                     const std::vector<MssqlModuleDependency>& dependencies) {
  const std::size_t n = modules.size();
  std::unordered_map<std::int64_t, std::size_t> position;
  for (std::size_t i = 0; i < n; ++i) position.emplace(modules[i].object_id, i);
  std::vector<std::vector<std::size_t>> successors(n);
  std::vector<std::size_t> in_degree(n, 0);
  for (const auto& d : dependencies) {
    const auto from = position.find(d.referencing_id);
    const auto to = position.find(d.referenced_id);
    // A reference to something outside the list could never be satisfied and would block its
    // module for good.
    if (from == position.end() || to == position.end()) continue;
    // A recursive procedure names itself: that must not read as a cycle.
    if (from->second == to->second) continue;
    // The edge runs from the referenced module to the one that uses it. A repeated pair does no
    // harm: it is counted twice here and taken off twice below.
    successors[to->second].push_back(from->second);
    ++in_degree[from->second];
  }
  std::vector<MssqlModule> out;
  std::vector<bool> emitted(n, false);
  std::vector<std::size_t> ready;
  while (out.size() < n) {
    // Collected anew each round, so a view that has just become free goes ahead of procedures that
    // were already waiting.
    ready.clear();
    for (std::size_t i = 0; i < n; ++i)
      if (!emitted[i] && in_degree[i] == 0) ready.push_back(i);
    // Modules remain but each waits for another, so no valid order exists.
    if (ready.empty()) return dv::unexpected(std::string(kModuleCycle));
    std::stable_sort(ready.begin(), ready.end(),
                     [&](std::size_t a, std::size_t b) { return compare_mssql_modules(modules, a, b); });
    const std::size_t first = ready.front();
    emitted[first] = true;
    for (std::size_t s : successors[first]) --in_degree[s];
    out.push_back(modules[first]);
  }
  return out;
}

// Passing the type code to OBJECT_ID makes the guard match only an object of that kind; one of
// another kind with the same name does not trigger the DROP.
std::string module_drop_statement(const MssqlModule& m) {
  const std::string qualified = quote_mssql_qualified(m.schema, m.name);
  return fmt::format("IF OBJECT_ID({}, {}) IS NOT NULL DROP {} {};",
                     db::quote_literal_doubled(db::ServerFlavour::Mssql, qualified, true),
                     db::quote_literal_doubled(db::ServerFlavour::Mssql, type_code(m), true), keyword(m), qualified);
}

// CREATE VIEW, FUNCTION and PROCEDURE must be first in their batch, hence the GO after each SET.
// The definition is passed as a format argument, so braces in its text stay as they are.
std::string definition_with_options(bool ansi_nulls, bool quoted_identifier, std::string_view definition) {
  return fmt::format("SET ANSI_NULLS {}\nGO\nSET QUOTED_IDENTIFIER {}\nGO\n{}", ansi_nulls ? "ON" : "OFF",
                     quoted_identifier ? "ON" : "OFF", dv::text::trim_white_space(definition));
}

std::string module_create_text(const MssqlModule& m) {
  return definition_with_options(m.uses_ansi_nulls, m.uses_quoted_identifier, m.definition);
}

}  // namespace dv::backup

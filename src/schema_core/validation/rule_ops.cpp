/*
 * Holds the building blocks of the rule families: making findings and attaching fixes, labelling
 * and looking up keys, comparing names and types, estimating key sizes and searching the cascade
 * graph. Lookups match names exactly, while the duplicate checks compare them lower-cased. Apart
 * from the caller-owned sets, paths and finding lists passed in, the functions keep no state
 * between calls.
 */
#include "schema_core/validation/rule_ops.h"

#include <algorithm>

#include "core/json/writer.h"
#include "core/text/unicode.h"
#include "schema_core/dialect/column_types.h"

namespace dv::schema_core {

// The fix is left unset; set_finding_fix adds it afterwards where there is one.
SchemaDiagnostic make_finding(std::string_view code, DiagnosticSeverity severity, std::string message,
                              std::optional<std::string> table, std::optional<std::string> column) {
  SchemaDiagnostic d;
  d.code = std::string(code);
  d.severity = severity;
  d.message = std::move(message);
  d.table = std::move(table);
  d.column = std::move(column);
  return d;
}

// Takes the finding by value, so a caller can move a stored one in and assign the result back to
// its place. An earlier fix is replaced as a whole.
SchemaDiagnostic set_finding_fix(SchemaDiagnostic d, std::string_view label, std::string_view action,
                                 std::string_view target) {
  d.fix = SchemaFix{std::string(label), std::string(action), std::string(target)};
  return d;
}

SchemaDiagnostic set_finding_location(SchemaDiagnostic d, std::string_view table, std::string_view column) {
  d.table = std::string(table);
  d.column = std::string(column);
  return d;
}

// The scan knows nothing of quotes, so a harmless literal such as 'a;b' is refused as well.
bool is_unsafe_expression(std::string_view text) {
  return text.find(';') != std::string_view::npos || text.find("--") != std::string_view::npos ||
         text.find("/*") != std::string_view::npos;
}

bool is_plain_word(std::string_view text) {
  // all_of is true for an empty range, so the empty text has to be turned away first.
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The id stands in for a missing name, so an unnamed key can still be told apart in messages.
std::string fk_label(const ForeignKey& fk) { return fk.name ? *fk.name : fk.id; }

std::string index_label(std::string_view table, const Index& index) {
  if (index.name) return *index.name;
  // Table orders with columns a and b gives orders_a_b; without columns the result is orders_ with
  // its trailing underscore.
  std::string out(table);
  out += '_';
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    if (i) out += '_';
    out += index.columns[i];
  }
  return out;
}

// The pointer refers into the table's own column list and is good only while that list is
// unchanged; null means no such column.
const Column* find_column(const Table& table, std::string_view name) {
  for (const auto& c : table.columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const Table* find_table(const std::vector<Table>& tables, std::string_view name) {
  for (const auto& t : tables) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

bool has_duplicate_name(const std::vector<std::string>& names) {
  NameSet seen;
  for (const auto& n : names) {
    if (!seen.insert(text::to_lower_text(n)).second) return true;
  }
  return false;
}

// Compares the parsed types and not their text, so two spellings that parse alike match. Charset
// and collation count for the string kind only, where a set value differs from an unset one.
bool columns_same_type(const Column& a, const Column& b) {
  const LogicalType ta = parse_data_type(a.data_type);
  const LogicalType tb = parse_data_type(b.data_type);
  if (ta.kind != tb.kind || ta.length != tb.length || ta.precision != tb.precision || ta.scale != tb.scale ||
      ta.national != tb.national || a.unsigned_ != b.unsigned_) {
    return false;
  }
  if (ta.kind == "string") return a.collation == b.collation && a.charset == b.charset;
  return true;
}

void report_duplicate_constraint_name(NameSet& seen, const Table& table, const std::optional<std::string>& name,
                                      std::string_view kind, std::vector<SchemaDiagnostic>& out) {
  if (!name) return;
  // The first holder of a name is only remembered; each later one is reported. Unnamed constraints
  // never get this far, so they cannot clash.
  if (seen.insert(text::to_lower_text(*name)).second) return;
  out.push_back(make_finding("C013", DiagnosticSeverity::error,
                             "Yinelenen " + std::string(kind) + " adı: " + table.name + "." + *name, table.name));
}

// Gives Y005 for key columns of the kinds listed below. Plain strings pass, and a key name without
// a matching column gives nothing.
void report_prefix_index_columns(const Table& table, const std::vector<std::string>& key_columns,
                                 std::string_view label, std::vector<SchemaDiagnostic>& out) {
  if (key_columns.empty() || table.columns.empty()) return;
  for (const auto& key : key_columns) {
    for (const auto& c : table.columns) {
      if (c.name != key) continue;
      const std::string_view kind = parse_data_type(c.data_type).kind;
      if (kind == "binary" || kind == "text" || kind == "json" || kind == "blob") {
        out.push_back(make_finding("Y005", DiagnosticSeverity::error,
                                   "TEXT/BLOB/JSON kolon prefix olmadan index'te kullanılamaz (" + std::string(label) +
                                       "): " + table.name + "." + key,
                                   table.name, key));
      }
    }
  }
}

namespace {

// A rough size per column from its declared type, not from stored data. Kinds without a line of
// their own count as 8.
std::uint64_t column_bytes(std::string_view dialect, const Column& c) {
  const LogicalType t = parse_data_type(c.data_type);
  const std::string_view k = t.kind;
  if (k == "int8" || k == "bool") return 1;
  if (k == "int16") return 2;
  if (k == "int32" || k == "float32") return 4;
  if (k == "date") return 3;
  // 16 is the binary size of a UUID, 36 the length of its text form with hyphens.
  if (k == "uuid") return dialect == "mssql" ? 16 : 36;
  if (k == "text" || k == "json") return 3072;
  // Precision 18 gives 9 and precision 1 gives the floor of 2; without a precision 9 is assumed.
  if (k == "decimal") return t.precision ? std::max<std::uint64_t>(2, *t.precision / 2) : 9;
  // Must stand before the general string line, which would count one byte per character where
  // national text on SQL Server takes two.
  if (k == "string" && dialect == "mssql" && t.national) return 2ULL * t.length.value_or(0);
  if (k == "string" || k == "binary") return std::max<std::uint64_t>(1, t.length.value_or(1));
  return 8;
}

}  // namespace

// Adds up the key columns: on mssql a uuid and an int32 make 16 + 4 = 20. A name without a column
// adds nothing, and the break counts only the first column of that name.
std::uint64_t estimate_key_bytes(std::string_view dialect, const std::vector<Column>& columns,
                                 const std::vector<std::string>& key_columns) {
  std::uint64_t sum = 0;
  for (const auto& key : key_columns) {
    for (const auto& c : columns) {
      if (c.name == key) {
        sum += column_bytes(dialect, c);
        break;
      }
    }
  }
  return sum;
}

std::optional<std::vector<std::string>> find_cascade_cycle(const std::string& table, const CascadeAdjacency& adjacency,
                                                           std::vector<std::string>& path, NameSet& done) {
  if (done.count(table)) return std::nullopt;
  // Meeting a table that is still on the path closes a cycle, and the tables walked before it are
  // dropped: path A, B, C with an edge back to B gives B, C.
  if (auto at = std::find(path.begin(), path.end(), table); at != path.end()) {
    return std::vector<std::string>(at, path.end());
  }
  path.push_back(table);
  if (auto edges = adjacency.find(table); edges != adjacency.end()) {
    for (const CascadeEdge* e : edges->second) {
      if (auto found = find_cascade_cycle(e->child, adjacency, path, done)) {
        // Labels are added while the recursion unwinds, so edges that merely led to the cycle are
        // included at the end.
        found->push_back(e->label);
        return found;
      }
    }
  }
  // Reached only when nothing below this table closes a cycle, so it can be marked done for later
  // starts. After a hit the path is left as it was, so callers need a fresh one for another
  // search.
  path.pop_back();
  done.insert(table);
  return std::nullopt;
}

std::string compact_object_text(const json::Json& object) {
  auto text = json::dump_compact(object);
  if (text) return std::move(*text);
  // Names that are no UTF-8 still give a target, with U+FFFD in their place.
  return object.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

// Uses the id and not the name, so the target also works for an unnamed key.
std::string fk_fix_target(const ForeignKey& fk, std::string_view table) {
  json::Json o = json::Json::object();
  o["fkId"] = fk.id;
  o["table"] = std::string(table);
  return compact_object_text(o);
}

}  // namespace dv::schema_core

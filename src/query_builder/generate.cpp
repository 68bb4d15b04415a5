/*
 * Turns a query model into the text of one SELECT statement in the chosen dialect. Validation runs
 * first and fills a map from table id to the name the statement uses for that table. The text
 * helpers look ids up there without checking, so they may run only on a context that validation
 * returned. Joins are then put in a workable order, the clauses are written one after another, and
 * the JSON modes pass the finished text on to be wrapped.
 */
#include "query_builder/generate.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/blank.h"
#include "core/text/join.h"
#include "core/text/unicode.h"
#include "db/quoting/quoting.h"
#include "query_builder/json_output.h"
#include "query_builder/qb_names.h"

namespace dv::query_builder {
namespace {

// Holds the model by reference, so the model must outlive the context.
struct SelectContext {
  const QueryModel& model;
  QbDialect dialect;
  std::map<std::string, std::string, std::less<>> reference_names;  // table id -> reference name
};

// A blank alias counts as none. The fallback leaves out the schema, so two unaliased tables of the
// same name in different schemas share a reference name, and validate refuses them.
std::string reference_name(const TableRef& t) {
  if (t.alias && !dv::text::is_blank(*t.alias)) return std::string(dv::text::trim(*t.alias));
  return t.name;
}

bool has_table(const SelectContext& ctx, const std::string& id) { return ctx.reference_names.count(id) != 0; }

std::string quoted_reference(const SelectContext& ctx, const std::string& table_id) {
  return db::quote_identifier_by_family(quoting_family(ctx.dialect), ctx.reference_names.find(table_id)->second);
}

std::string column_reference(const SelectContext& ctx, const SelectColumn& c) {
  return quoted_reference(ctx, c.table_id) + "." +
         db::quote_identifier_by_family(quoting_family(ctx.dialect), c.column);
}

// Select list, filters and sort all take their text from here, so an aggregate reads the same in
// each place. Postgres sums and averages are cast, SUM(x) becoming SUM(x)::numeric, which gives
// one result type whatever number type the column has.
std::string column_expression(const SelectContext& ctx, const SelectColumn& c) {
  std::string ref = column_reference(ctx, c);
  if (!c.aggregate) return ref;
  const bool pg = ctx.dialect == QbDialect::Postgres;
  switch (*c.aggregate) {
    case AggregateFn::Count: return "COUNT(" + ref + ")";
    case AggregateFn::CountDistinct: return "COUNT(DISTINCT " + ref + ")";
    case AggregateFn::Sum: return "SUM(" + ref + (pg ? ")::numeric" : ")");
    case AggregateFn::Avg: return "AVG(" + ref + (pg ? ")::numeric" : ")");
    case AggregateFn::Min: return "MIN(" + ref + ")";
    case AggregateFn::Max: break;
  }
  return "MAX(" + ref + ")";
}

std::string table_reference_text(const SelectContext& ctx, const TableRef& t) {
  std::string out = qualified_qb_name(ctx.dialect, t.schema, t.name);
  // The alias test must match the one in reference_name, or columns would use a name that FROM did
  // not declare. Oracle takes no AS before a table alias.
  if (t.alias && !dv::text::is_blank(*t.alias)) {
    out += ctx.dialect == QbDialect::Oracle ? " " : " AS ";
    out += quoted_reference(ctx, t.id);
  }
  return out;
}

std::string_view operator_text(JoinOperator op) {
  switch (op) {
    case JoinOperator::Eq: return "=";
    case JoinOperator::Ne: return "<>";
    case JoinOperator::Lt: return "<";
    case JoinOperator::Le: return "<=";
    case JoinOperator::Gt: return ">";
    case JoinOperator::Ge: break;
  }
  return ">=";
}

std::string_view join_keyword(JoinType t) {
  switch (t) {
    case JoinType::Inner: return "INNER JOIN";
    case JoinType::Left: return "LEFT JOIN";
    case JoinType::Right: return "RIGHT JOIN";
    case JoinType::Full: break;
  }
  return "FULL JOIN";
}

// The sides stay as the edge has them, even when order_joins turns LEFT into RIGHT; only the
// keyword depends on which table was placed first.
std::string join_condition(const SelectContext& ctx, const JoinEdge& e) {
  std::string out = quoted_reference(ctx, e.left_table_id);
  out += '.';
  out += db::quote_identifier_by_family(quoting_family(ctx.dialect), e.left_column);
  out += ' ';
  out += operator_text(e.op);
  out += ' ';
  out += quoted_reference(ctx, e.right_table_id);
  out += '.';
  out += db::quote_identifier_by_family(quoting_family(ctx.dialect), e.right_column);
  return out;
}

// Checks in their fixed order; fills the reference names on the way.
dv::Expected<SelectContext> validate(const QueryModel& m, QbDialect dialect, bool for_view) {
  SelectContext ctx{m, dialect, {}};
  if (m.tables.empty()) return dv::unexpected(std::string("Sorguda en az bir tablo olmalı."));
  std::set<std::string> lowered_refs;
  for (const TableRef& t : m.tables) {
    if (dv::text::is_blank(t.name)) return dv::unexpected(std::string("Tablo adı boş olamaz."));
    if (has_table(ctx, t.id)) return dv::unexpected("Tablo kimliği tekrar ediyor: " + t.id);
    std::string ref = reference_name(t);
    // Compared in lower case, so Orders and orders clash although their quoted forms differ.
    if (!lowered_refs.insert(dv::text::to_lower_text(ref)).second)
      return dv::unexpected("'" + ref +
                            "' takma adı birden fazla tabloda kullanılıyor. Aynı tabloyu iki kez eklediysen birine "
                            "alias ver.");
    ctx.reference_names.emplace(t.id, std::move(ref));
  }
  bool any_output = false;
  for (const SelectColumn& c : m.columns) {
    if (!has_table(ctx, c.table_id)) return dv::unexpected("Kolon bilinmeyen bir tabloya bağlı: " + c.column);
    const std::string_view name = dv::text::trim(c.column);
    if (name.empty() || name == "*")
      return dv::unexpected(std::string("Kolon adı boş veya '*' olamaz; (All Columns) için kolonları tek tek seç."));
    any_output = any_output || c.output;
  }
  if (!any_output) return dv::unexpected(std::string("En az bir çıktı kolonu seçmelisin."));
  // Result names must differ by more than case, because the JSON wrappers address the columns of
  // the inner SELECT by name.
  std::set<std::string> lowered_outputs;
  for (const SelectColumn& c : m.columns) {
    if (!c.output) continue;
    const std::string name = output_column_name(c);
    if (!lowered_outputs.insert(dv::text::to_lower_text(name)).second)
      return dv::unexpected("Çıktıda '" + name + "' adı tekrar ediyor. Kolonlardan birine alias ver.");
  }
  for (const JoinEdge& e : m.joins) {
    if (!has_table(ctx, e.left_table_id) || !has_table(ctx, e.right_table_id))
      return dv::unexpected(std::string("Join çizgisi bilinmeyen bir tabloya bağlı."));
    // order_joins relies on this: a group made of the first table twice would have no clause to
    // take its conditions.
    if (e.left_table_id == e.right_table_id)
      return dv::unexpected(
          std::string("Bir tablo kendi kendine bağlanamaz; self join için tabloyu ikinci kez ekle."));
    if (dv::text::is_blank(e.left_column) || dv::text::is_blank(e.right_column))
      return dv::unexpected(std::string("Join kolonu boş olamaz."));
    if (is_mysql_family(dialect) && e.join_type == JoinType::Full)
      return dv::unexpected(std::string("MySQL/MariaDB FULL JOIN desteklemez. LEFT veya RIGHT seç."));
  }
  if (for_view && dialect == QbDialect::Mssql && m.output_mode != OutputMode::Rows)
    return dv::unexpected(std::string(
        "SQL Server view içinde FOR JSON kullanılamaz. View için 'rows' modunu seç veya stored procedure kullan."));
  return ctx;
}

struct JoinClause {
  std::string table;
  std::vector<std::string> conditions;
  std::string_view keyword;
};

// Gathers the edges between one pair of tables so that they end up in a single ON. The ids are
// views and the edges pointers into the model; pending turns false once a clause has the
// conditions.
struct JoinGroup {
  std::string_view lesser, greater;
  std::vector<const JoinEdge*> edges;
  bool pending = true;
};

// Clauses in an order where each refers only to tables placed before it;
// tables no join line reaches come in as CROSS JOIN.
std::vector<JoinClause> order_joins(const SelectContext& ctx) {
  const QueryModel& m = ctx.model;
  std::vector<JoinGroup> groups;
  std::map<std::pair<std::string_view, std::string_view>, std::size_t> group_of;
  for (const JoinEdge& e : m.joins) {
    std::string_view a = e.left_table_id, b = e.right_table_id;
    // Sorting the two ids gives one key per pair: edges A to B and B to A both land in group (A,
    // B).
    if (b < a) std::swap(a, b);
    auto [it, fresh] = group_of.emplace(std::make_pair(a, b), groups.size());
    if (fresh) groups.push_back({a, b, {}});
    groups[it->second].edges.push_back(&e);
  }

  std::vector<JoinClause> clauses;
  // Table id -> index of the clause that placed it; the first table has none.
  std::map<std::string_view, std::optional<std::size_t>> placed;
  placed.emplace(m.tables.front().id, std::nullopt);

  const auto conditions_of = [&](const JoinGroup& g, std::vector<std::string>& out) {
    for (const JoinEdge* e : g.edges) out.push_back(join_condition(ctx, *e));
  };

  // Each round places what the pending groups allow, and a table placed early in a round can
  // already serve a later group. When a round settles nothing, the next unplaced table comes in as
  // CROSS JOIN and the groups get another try. With tables A, B, C, D and one edge C-D, B and C
  // are cross joined in turn, then D is joined to C. Once all tables are placed, no group can
  // still be pending.
  while (true) {
    bool settled = false;
    for (JoinGroup& g : groups) {
      if (!g.pending) continue;
      const auto lesser = placed.find(g.lesser);
      const auto greater = placed.find(g.greater);
      const bool has_lesser = lesser != placed.end(), has_greater = greater != placed.end();
      if (has_lesser && has_greater) {
        // Both tables are in place, so the conditions go to the later of the two clauses, where
        // both names are visible. With A first, B in clause 0 and C in clause 1, an edge A-C finds
        // no index for A and 1 for C, so clause 1 gets it.
        std::optional<std::size_t> target = lesser->second;
        if (!target || (greater->second && *greater->second > *target)) target = greater->second;
        // Only the first table has no clause, and a group's two ids differ.
        JoinClause& clause = clauses[*target];
        conditions_of(g, clause.conditions);
        if (clause.keyword == "CROSS JOIN") clause.keyword = "INNER JOIN";
        g.pending = false;
        settled = true;
      } else if (has_lesser || has_greater) {
        const std::string_view fresh = has_lesser ? g.greater : g.lesser;
        const JoinEdge& first = *g.edges.front();
        JoinType type = first.join_type;
        // The table already placed stands on the left of the new join, so an edge whose left table
        // is the new one is mirrored: A LEFT JOIN B with B already placed becomes RIGHT JOIN A.
        // INNER and FULL are symmetric. The group's first edge decides the type.
        if (fresh == first.left_table_id) {
          if (type == JoinType::Left) type = JoinType::Right;
          else if (type == JoinType::Right) type = JoinType::Left;
        }
        const TableRef& table =
            *std::find_if(m.tables.begin(), m.tables.end(), [&](const TableRef& t) { return t.id == fresh; });
        JoinClause clause{table_reference_text(ctx, table), {}, join_keyword(type)};
        conditions_of(g, clause.conditions);
        clauses.push_back(std::move(clause));
        placed.emplace(fresh, clauses.size() - 1);
        g.pending = false;
        settled = true;
      }
    }
    if (settled) continue;
    const auto next = std::find_if(m.tables.begin(), m.tables.end(),
                                   [&](const TableRef& t) { return placed.find(t.id) == placed.end(); });
    if (next == m.tables.end()) return clauses;
    clauses.push_back({table_reference_text(ctx, *next), {}, "CROSS JOIN"});
    placed.emplace(next->id, clauses.size() - 1);
  }
}

// Blank filters count as none, just as build_select_text drops them after trimming; the two must
// agree, or a statement could be grouped without containing an aggregate.
bool has_predicate(const SelectColumn& c) {
  if (c.filter && !dv::text::is_blank(*c.filter)) return true;
  return std::any_of(c.or_filters.begin(), c.or_filters.end(),
                     [](const std::string& f) { return !dv::text::is_blank(f); });
}

// The statement in rows form. WRAPPED: it becomes a derived table or view
// body, where an ORDER BY without a limit needs one to be kept.
std::string build_select_text(const SelectContext& ctx, bool wrapped) {
  const QueryModel& m = ctx.model;
  const QbDialect d = ctx.dialect;

  // An aggregate anywhere in the statement makes it a grouped query, so the
  // plain output columns must be grouped wherever one stands.
  bool aggregating = false;
  // An aggregate that is neither shown, sorted by nor filtered on is not written at all, so it
  // must not cause grouping.
  for (const SelectColumn& c : m.columns)
    if (c.aggregate && (c.output || c.sort || has_predicate(c))) aggregating = true;

  std::string out = "SELECT";
  if (m.distinct) out += " DISTINCT";
  if (d == QbDialect::Mssql && m.limit) out += " TOP (" + std::to_string(*m.limit) + ")";
  out += '\n';
  bool first_item = true;
  for (const SelectColumn& c : m.columns) {
    if (!c.output) continue;
    if (!first_item) out += ",\n";
    first_item = false;
    out += "    ";
    out += column_expression(ctx, c);
    // Aggregates get an alias even when the model has none, so the result column carries the name
    // that validate checked and the JSON wrapper asks for.
    if (c.aggregate || (c.alias && !dv::text::is_blank(*c.alias))) {
      out += " AS ";
      out += db::quote_identifier_by_family(quoting_family(d), output_column_name(c));
    }
  }

  out += "\nFROM ";
  out += table_reference_text(ctx, m.tables.front());
  for (const JoinClause& j : order_joins(ctx)) {
    out += "\n    ";
    out += j.keyword;
    out += ' ';
    out += j.table;
    if (!j.conditions.empty()) {
      out += " ON ";
      out += dv::text::join_texts(j.conditions, " AND ");
    }
  }

  // A filter is a fragment with its own operator, put behind the column expression. Fragments of
  // one column are alternatives, and columns are joined by AND, which binds tighter than OR, hence
  // the parentheses: "= 1" and "= 2" on status give (status = 1 OR status = 2). Predicates on
  // aggregates go to HAVING, as WHERE applies before grouping.
  std::vector<std::string> where, having;
  for (const SelectColumn& c : m.columns) {
    std::vector<std::string> parts;
    const auto add = [&](std::string_view fragment) {
      const std::string_view f = dv::text::trim(fragment);
      if (!f.empty()) parts.push_back(column_expression(ctx, c) + " " + std::string(f));
    };
    if (c.filter) add(*c.filter);
    for (const std::string& f : c.or_filters) add(f);
    if (parts.empty()) continue;
    std::string predicate = parts.size() == 1 ? std::move(parts.front()) : "(" + dv::text::join_texts(parts, " OR ") + ")";
    (c.aggregate ? having : where).push_back(std::move(predicate));
  }
  if (!where.empty()) out += "\nWHERE " + dv::text::join_texts(where, "\n  AND ");
  if (aggregating) {
    // When only aggregates are shown the list stays empty and no GROUP BY is written, so the rows
    // form one group.
    std::vector<std::string> groups;
    for (const SelectColumn& c : m.columns)
      if (c.output && !c.aggregate) groups.push_back(column_reference(ctx, c));
    if (!groups.empty()) out += "\nGROUP BY " + dv::text::join_texts(groups, ", ");
  }
  if (!having.empty()) out += "\nHAVING " + dv::text::join_texts(having, "\n   AND ");

  // A sorted column without a position goes last, and the stable sort keeps model order among
  // equals. Positions 2, none, 1 yield the third column, then the first, then the second.
  std::vector<std::pair<std::uint64_t, const SelectColumn*>> sorted;
  for (const SelectColumn& c : m.columns)
    if (c.sort) sorted.emplace_back(c.sort_order.value_or(std::numeric_limits<std::uint32_t>::max()), &c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!sorted.empty()) {
    out += "\nORDER BY ";
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i) out += ", ";
      out += column_expression(ctx, *sorted[i].second);
      out += *sorted[i].second->sort == SortDirection::Asc ? " ASC" : " DESC";
    }
    if (wrapped && !m.limit) {
      // SQL Server refuses ORDER BY in a derived table or view without one;
      // MySQL and MariaDB drop the order of a derived table without one.
      if (d == QbDialect::Mssql) out += "\nOFFSET 0 ROWS";
      if (is_mysql_family(d)) out += "\nLIMIT 18446744073709551615";
    }
  }
  if (m.limit && d != QbDialect::Mssql) {
    out += d == QbDialect::Oracle ? "\nFETCH FIRST " : "\nLIMIT ";
    out += std::to_string(*m.limit);
    if (d == QbDialect::Oracle) out += " ROWS ONLY";
  }
  return out;
}

}  // namespace

dv::Expected<std::string> generate_select(const QueryModel& model, QbDialect dialect, bool for_view) {
  auto ctx = validate(model, dialect, for_view);
  if (!ctx) return dv::unexpected(std::move(ctx).error());
  // SQL Server nests the SELECT for a view and for one object per row, while its array mode
  // appends FOR JSON to the statement itself. MySQL and MariaDB nest it in both JSON modes. For
  // the other dialects no clause is added to keep the order.
  bool wrapped = false;
  if (dialect == QbDialect::Mssql) wrapped = for_view || model.output_mode == OutputMode::Json;
  if (is_mysql_family(dialect)) wrapped = model.output_mode != OutputMode::Rows;
  std::string text = build_select_text(*ctx, wrapped);
  if (model.output_mode == OutputMode::Rows) return text;
  return wrap_json_output(text, output_column_names(model.columns), dialect, model.output_mode);
}

}  // namespace dv::query_builder

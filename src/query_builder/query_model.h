// The visual query as the page sends it, with the dialect it is written for.
// Readers are declarations on the records; what the model means is checked
// when SQL is generated, not here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace dv::query_builder {

// The dialect is no member of QueryModel; functions take it as a separate argument. A new dialect
// needs an entry in its json_enum table and a case in the switches that map it, slot and
// quoting_family among them.
enum class QbDialect { Mysql, Mariadb, Mssql, Postgres, Sqlite, Oracle };
// Rows is the value a QueryModel starts with.
enum class OutputMode { Rows, Json, JsonArray };
enum class JoinType { Inner, Left, Right, Full };
enum class JoinOperator { Eq, Ne, Lt, Le, Gt, Ge };
// CountDistinct is a function of its own rather than Count with a flag, so one optional value on a
// column says everything about its aggregate.
enum class AggregateFn { Count, CountDistinct, Sum, Avg, Min, Max };
enum class SortDirection { Asc, Desc };

// Use this where the two dialects behave alike, so that a test for Mysql alone does not leave
// MariaDB out.
inline bool is_mysql_family(QbDialect d) { return d == QbDialect::Mysql || d == QbDialect::Mariadb; }

// Columns and joins point to a table by id, not by name, so one table can appear twice, as a
// self-join needs: two entries with the same name but different ids. Nothing here checks that ids
// are unique or that a reference finds its table.
struct TableRef {
  std::string id;
  std::optional<std::string> schema;
  std::string name;
  std::optional<std::string> alias;
};

// One column of the query with what is asked of it. It can be present without being part of the
// result: with output off, output_column_names passes over it while its sort and filter members
// can still be set. The optional members keep "not given" apart from a value, so a missing
// sort_order differs from 0 and a missing aggregate means the plain column.
struct SelectColumn {
  std::string table_id;
  std::string column;
  std::optional<std::string> alias;
  std::optional<std::string> data_type;
  bool output = true;
  std::optional<AggregateFn> aggregate;
  std::optional<SortDirection> sort;
  std::optional<std::uint32_t> sort_order;
  std::optional<std::string> filter;
  std::vector<std::string> or_filters;
};

// One comparison between a column of one table and a column of another. The sides are not
// interchangeable: swapping them changes the meaning of a left or right join and of operators such
// as Lt. An edge holds a single column pair, so a key over two columns takes two edges between the
// same tables.
struct JoinEdge {
  std::string id;
  JoinType join_type = JoinType::Inner;
  std::string left_table_id;
  std::string left_column;
  std::string right_table_id;
  std::string right_column;
  JoinOperator op = JoinOperator::Eq;
};

// The tables, columns and joins are flat lists tied together by table ids rather than nested in
// one another. A missing limit is distinct from a limit of 0, which is why the member is optional.
// A default-built model is an empty one: no tables, not distinct, no limit, plain rows.
struct QueryModel {
  std::vector<TableRef> tables;
  std::vector<SelectColumn> columns;
  std::vector<JoinEdge> joins;
  bool distinct = false;
  std::optional<std::uint64_t> limit;
  OutputMode output_mode = OutputMode::Rows;
};

// The tag parameter carries no data; its type selects the overload. Argument-dependent lookup
// finds these functions through the enum or record named in the tag, so they must stay in the
// namespace of that type. The texts are what the page sends, so renaming an enumerator is harmless
// while changing a text alters the format.
constexpr auto json_enum(dv::json::Tag<QbDialect>) {
  return dv::json::enumeration<QbDialect>("QbDialect", {{"mysql", QbDialect::Mysql},
                                                        {"mariadb", QbDialect::Mariadb},
                                                        {"mssql", QbDialect::Mssql},
                                                        {"postgres", QbDialect::Postgres},
                                                        {"sqlite", QbDialect::Sqlite},
                                                        {"oracle", QbDialect::Oracle}});
}
// The texts use underscores, as in json_array, while the record keys further down use camel case.
constexpr auto json_enum(dv::json::Tag<OutputMode>) {
  return dv::json::enumeration<OutputMode>(
      "OutputMode", {{"rows", OutputMode::Rows}, {"json", OutputMode::Json}, {"json_array", OutputMode::JsonArray}});
}
// Lists the four enumerators; one added to JoinType needs its text here as well.
constexpr auto json_enum(dv::json::Tag<JoinType>) {
  return dv::json::enumeration<JoinType>("JoinType", {{"inner", JoinType::Inner},
                                                      {"left", JoinType::Left},
                                                      {"right", JoinType::Right},
                                                      {"full", JoinType::Full}});
}
// The operators travel as short words, not as SQL symbols, so the page never sends operator text
// that could be copied straight into a statement.
constexpr auto json_enum(dv::json::Tag<JoinOperator>) {
  return dv::json::enumeration<JoinOperator>("JoinOperator", {{"eq", JoinOperator::Eq},
                                                              {"ne", JoinOperator::Ne},
                                                              {"lt", JoinOperator::Lt},
                                                              {"le", JoinOperator::Le},
                                                              {"gt", JoinOperator::Gt},
                                                              {"ge", JoinOperator::Ge}});
}
// These texts have a second use: output_column_name puts them before the column name when an
// aggregate has no alias, so "sum" over price is shown as sum_price.
constexpr auto json_enum(dv::json::Tag<AggregateFn>) {
  return dv::json::enumeration<AggregateFn>("AggregateFn", {{"count", AggregateFn::Count},
                                                            {"count_distinct", AggregateFn::CountDistinct},
                                                            {"sum", AggregateFn::Sum},
                                                            {"avg", AggregateFn::Avg},
                                                            {"min", AggregateFn::Min},
                                                            {"max", AggregateFn::Max}});
}
// An unsorted column has no text of its own here: it is the empty optional in SelectColumn::sort.
constexpr auto json_enum(dv::json::Tag<SortDirection>) {
  return dv::json::enumeration<SortDirection>("SortDirection",
                                              {{"asc", SortDirection::Asc}, {"desc", SortDirection::Desc}});
}

// Ties each JSON key to a member through a member pointer, so the member's type decides how the
// value is read. A member left out of this list would never be filled from JSON.
constexpr auto json_record(dv::json::Tag<TableRef>) {
  using dv::json::field;
  using T = TableRef;
  return dv::json::record<T>("TableRef", field("id", &T::id), field("schema", &T::schema), field("name", &T::name),
                             field("alias", &T::alias));
}

// Default marks output and orFilters, the two non-optional members whose initial value already has
// a meaning: output starts as true and or_filters as an empty list. The keys are camel case while
// the members use underscores, so tableId fills table_id.
constexpr auto json_record(dv::json::Tag<SelectColumn>) {
  using dv::json::Default;
  using dv::json::field;
  using T = SelectColumn;
  return dv::json::record<T>("SelectColumn", field("tableId", &T::table_id), field("column", &T::column),
                             field("alias", &T::alias), field("dataType", &T::data_type),
                             field("output", &T::output, Default), field("aggregate", &T::aggregate),
                             field("sort", &T::sort), field("sortOrder", &T::sort_order),
                             field("filter", &T::filter), field("orFilters", &T::or_filters, Default));
}

// No key is marked Default here, joinType and op included, although the struct gives both a
// starting value; those initial values serve edges built in C++.
constexpr auto json_record(dv::json::Tag<JoinEdge>) {
  using dv::json::field;
  using T = JoinEdge;
  return dv::json::record<T>("JoinEdge", field("id", &T::id), field("joinType", &T::join_type),
                             field("leftTableId", &T::left_table_id), field("leftColumn", &T::left_column),
                             field("rightTableId", &T::right_table_id), field("rightColumn", &T::right_column),
                             field("op", &T::op));
}

// Reads the nested lists through the records declared above for their element types. tables and
// columns carry no Default, while joins, distinct and outputMode do, starting as no joins, false
// and Rows.
constexpr auto json_record(dv::json::Tag<QueryModel>) {
  using dv::json::Default;
  using dv::json::field;
  using T = QueryModel;
  return dv::json::record<T>("QueryModel", field("tables", &T::tables), field("columns", &T::columns),
                             field("joins", &T::joins, Default), field("distinct", &T::distinct, Default),
                             field("limit", &T::limit), field("outputMode", &T::output_mode, Default));
}

}  // namespace dv::query_builder

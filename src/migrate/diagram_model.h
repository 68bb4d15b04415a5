// The ER diagram as it travels between the page and the core: tables with
// their columns, indexes, foreign keys and canvas places. Records refer to
// each other by id text only; reading checks no reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/key_order.h"
#include "core/json/record.h"

namespace dv::migrate {

// Canvas coordinates of a table. The catalog loader fills them from a grid starting at (40, 40).
struct PositionModel {
  double x = 0;
  double y = 0;
  // Memberwise on doubles, so a NaN coordinate compares unequal even to itself.
  bool operator==(const PositionModel&) const = default;
};

// A column is referred to by id from indexes and foreign keys, so renaming it leaves those
// references intact. The schema conversion turns ids back into names.
struct ColumnModel {
  std::string id;
  std::string name;
  // The catalog loader stores the upper-cased bare name here, such as "DECIMAL", and puts the
  // bracketed part in the length.
  std::string type;
  // Text and not a number, since it may be "10,2" or a list of enum values. The schema conversion
  // puts it in brackets after the type, unless the type already has brackets or the length is
  // blank.
  std::optional<std::string> length;
  bool is_unsigned = false;
  bool nullable = false;
  // Absent means the column has no default to pass on; an empty string is a different value from
  // absent.
  std::optional<std::string> default_value;
  bool auto_increment = false;
  std::optional<std::string> charset;
  std::optional<std::string> collation;
  std::optional<std::string> comment;
  bool operator==(const ColumnModel&) const = default;
};

// One part of an index; its place in the index's list is its place in the key.
struct IndexColumnModel {
  std::string column_id;
  std::optional<std::uint32_t> length;
  bool desc = false;
  bool operator==(const IndexColumnModel&) const = default;
};

// Primary keys travel as indexes too, told apart by kind and not by a separate member of the
// table.
struct IndexModel {
  std::string id;
  std::string name;
  // The loader writes "PRIMARY", "UNIQUE", "INDEX", "FULLTEXT" or "SPATIAL". The schema conversion
  // compares without regard to case.
  std::string kind;
  std::vector<IndexColumnModel> columns;
  bool operator==(const IndexModel&) const = default;
};

// `ref_column_ids` name columns of the referenced table by id, as
// `column_ids` name the owning table's.
struct ForeignKeyModel {
  std::string id;
  std::string name;
  std::vector<std::string> column_ids;
  // Id of the referenced table, looked up among the same diagram's tables; a key whose table is
  // not found is left out of the schema.
  std::string ref_table_id;
  // Paired by position with column_ids: the first id here is what the first id there refers to.
  // Keep both lists the same length and order.
  std::vector<std::string> ref_column_ids;
  // SQL action text such as "CASCADE"; blank text here or in on_update becomes no stated action in
  // the schema.
  std::string on_delete;
  std::string on_update;
  bool operator==(const ForeignKeyModel&) const = default;
};

// Owns its columns, indexes and keys by value, so copying a table copies its ids as well.
struct TableModel {
  std::string id;
  std::string name;
  std::optional<std::string> engine;
  // The loader derives it from the collation: "latin1_swedish_ci" gives "latin1".
  std::optional<std::string> charset;
  std::optional<std::string> collation;
  std::optional<std::string> comment;
  std::vector<ColumnModel> columns;
  std::vector<IndexModel> indexes;
  std::vector<ForeignKeyModel> foreign_keys;
  PositionModel position;
  // Left absent by the catalog loader, which has no source for it.
  std::optional<std::string> color;
  bool operator==(const TableModel&) const = default;
};

// Equality takes in the ids, so two loads of one unchanged database that has tables compare
// unequal: the loader makes fresh ids each time.
struct DiagramModel {
  std::uint32_t version = 1;
  // Free text, mapped to a dialect by dialect_of_engine; a name not known there is treated as
  // "mysql".
  std::string engine;
  std::string database;
  std::string charset;
  std::string collation;
  std::vector<TableModel> tables;
  bool operator==(const DiagramModel&) const = default;
};

// Field order is the key order written and the positional form's order.
constexpr auto json_record(dv::json::Tag<PositionModel>) {
  using dv::json::field;
  using T = PositionModel;
  return dv::json::record<T>("PositionModel", field("x", &T::x), field("y", &T::y));
}

constexpr auto json_record(dv::json::Tag<ColumnModel>) {
  using dv::json::Default;
  using dv::json::field;
  using T = ColumnModel;
  // The JSON keys differ from the member names where those are C++ keywords or snake case:
  // "unsigned" is is_unsigned, "default" is default_value. Changing a key here changes the
  // exchanged form, while renaming a member does not.
  return dv::json::record<T>("ColumnModel", field("id", &T::id), field("name", &T::name), field("type", &T::type),
                             field("length", &T::length), field("unsigned", &T::is_unsigned, Default),
                             field("nullable", &T::nullable), field("default", &T::default_value),
                             field("autoIncrement", &T::auto_increment, Default), field("charset", &T::charset),
                             field("collation", &T::collation), field("comment", &T::comment));
}

constexpr auto json_record(dv::json::Tag<IndexColumnModel>) {
  using dv::json::Default;
  using dv::json::field;
  using T = IndexColumnModel;
  return dv::json::record<T>("IndexColumnModel", field("columnId", &T::column_id), field("length", &T::length),
                             field("desc", &T::desc, Default));
}

constexpr auto json_record(dv::json::Tag<IndexModel>) {
  using dv::json::field;
  using T = IndexModel;
  return dv::json::record<T>("IndexModel", field("id", &T::id), field("name", &T::name), field("kind", &T::kind),
                             field("columns", &T::columns));
}

constexpr auto json_record(dv::json::Tag<ForeignKeyModel>) {
  using dv::json::field;
  using T = ForeignKeyModel;
  // "refColumnIds" and "columnIds" are separate arrays, so their pairing by position must survive
  // any reordering on the other side.
  return dv::json::record<T>("ForeignKeyModel", field("id", &T::id), field("name", &T::name),
                             field("columnIds", &T::column_ids), field("refTableId", &T::ref_table_id),
                             field("refColumnIds", &T::ref_column_ids), field("onDelete", &T::on_delete),
                             field("onUpdate", &T::on_update));
}

constexpr auto json_record(dv::json::Tag<TableModel>) {
  using dv::json::field;
  using T = TableModel;
  // Adding a field in the middle shifts those after it in the positional form, so it is a format
  // change even for readers that know the new key.
  return dv::json::record<T>("TableModel", field("id", &T::id), field("name", &T::name), field("engine", &T::engine),
                             field("charset", &T::charset), field("collation", &T::collation),
                             field("comment", &T::comment), field("columns", &T::columns),
                             field("indexes", &T::indexes), field("foreignKeys", &T::foreign_keys),
                             field("position", &T::position), field("color", &T::color));
}

constexpr auto json_record(dv::json::Tag<DiagramModel>) {
  using dv::json::field;
  using T = DiagramModel;
  return dv::json::record<T>("DiagramModel", field("version", &T::version), field("engine", &T::engine),
                             field("database", &T::database), field("charset", &T::charset),
                             field("collation", &T::collation), field("tables", &T::tables));
}

// Members are read in key order.
inline void json_read(dv::json::Cursor& c, PositionModel& out) { dv::json::read_key_ordered(c, out); }
// These overloads sit in the records' own namespace so that an unqualified json_read call finds
// them by argument-dependent lookup.
inline void json_read(dv::json::Cursor& c, ColumnModel& out) { dv::json::read_key_ordered(c, out); }
inline void json_read(dv::json::Cursor& c, IndexColumnModel& out) { dv::json::read_key_ordered(c, out); }
inline void json_read(dv::json::Cursor& c, IndexModel& out) { dv::json::read_key_ordered(c, out); }
inline void json_read(dv::json::Cursor& c, ForeignKeyModel& out) { dv::json::read_key_ordered(c, out); }
inline void json_read(dv::json::Cursor& c, TableModel& out) { dv::json::read_key_ordered(c, out); }
inline void json_read(dv::json::Cursor& c, DiagramModel& out) { dv::json::read_key_ordered(c, out); }

}  // namespace dv::migrate

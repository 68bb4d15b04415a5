// The engine-neutral schema model: one design with its tables, columns, keys,
// indexes and checks. Records refer to each other by name; ids only let the
// designer recognise a record across renames. Reading checks no reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace dv::schema_core {

// The patterns are stored as text with their braces unfilled. Filled in plainly, fk_pattern for
// child Orders and parent Customers reads FK_Orders_Customers.
struct NamingOptions {
  std::string style = "pascal";
  std::string fk_pattern = "FK_{child}_{parent}";
  std::string pk_pattern = "PK_{table}";
  std::string uq_pattern = "UQ_{table}_{cols}";
  std::string ix_pattern = "IX_{table}_{cols}";
  std::string df_pattern = "DF_{table}_{col}";
  bool operator==(const NamingOptions&) const = default;
};

// Equality covers every member, the id included, so two columns alike in all but id are unequal.
// Names compare by exact case here, though lookups elsewhere may ignore case.
struct Column {
  // Keep it across a rename: SQLite's rebuild pairs columns by id first, and a renamed column with
  // a new id would no longer find its old data.
  std::string id;
  std::string name;
  std::string data_type;
  // A column built in code refuses NULL until this is set.
  bool nullable = false;
  std::optional<std::string> default_value;
  bool auto_increment = false;
  std::optional<std::string> comment;
  // The underscore avoids the C++ keyword; the JSON key is plain "unsigned".
  bool unsigned_ = false;
  std::optional<std::string> charset;
  std::optional<std::string> collation;
  bool identity_always = false;
  // Absent is distinct from 0, so a seed of 0 can be stated.
  std::optional<std::int64_t> identity_seed;
  std::optional<std::int64_t> identity_increment;
  std::optional<std::string> raw_dialect;
  // Its presence alone marks the column as generated, even when the text is empty; the SQLite
  // rebuild then leaves the column out of the row copy.
  std::optional<std::string> generated_expression;
  bool generated_stored = false;
  bool operator==(const Column&) const = default;
};

// Column order counts in comparison: a key on (A, B) differs from one on (B, A).
struct PrimaryKey {
  std::optional<std::string> name;
  std::vector<std::string> columns;
  // Three states: true, false, or absent when the design does not say.
  std::optional<bool> clustered;
  bool operator==(const PrimaryKey&) const = default;
};

// The two column lists pair by position: columns {OrderId, Line} with ref_columns {Id, No} means
// OrderId refers to Id and Line to No. The struct does not enforce equal lengths, so whoever fills
// it must.
struct ForeignKey {
  std::string id;
  std::optional<std::string> name;
  std::vector<std::string> columns;
  // A name, not an id, so renaming the parent table means updating this text too.
  std::string ref_table;
  std::vector<std::string> ref_columns;
  // Free text in the model; relation drafts check their actions before they store them here.
  std::optional<std::string> on_delete;
  std::optional<std::string> on_update;
  bool deferrable = false;
  bool operator==(const ForeignKey&) const = default;
};

// The key columns and the included ones are separate lists, each holding column names in order.
struct Index {
  std::string id;
  std::optional<std::string> name;
  std::vector<std::string> columns;
  // A 1:1 relation is expressed through this flag on the index over its child columns.
  bool unique = false;
  std::optional<std::string> index_type;
  std::vector<std::string> include;
  std::optional<std::string> filter;
  std::vector<std::string> descending;
  std::optional<bool> clustered;
  bool operator==(const Index&) const = default;
};

// The expression is kept as text and is not parsed by the model, so a column rename does not reach
// into it.
struct CheckConstraint {
  std::string id;
  std::optional<std::string> name;
  std::string expression;
  bool operator==(const CheckConstraint&) const = default;
};

// Owns its columns, keys, indexes and checks by value, so copying a table gives an independent
// one; the SQLite rebuild renames such a copy without touching the design.
struct Table {
  std::string id;
  std::string name;
  std::optional<std::string> schema;
  std::vector<Column> columns;
  // Absent when the table has no key, so test it before reading its name or columns.
  std::optional<PrimaryKey> primary_key;
  std::vector<ForeignKey> foreign_keys;
  std::vector<Index> indexes;
  std::optional<std::string> comment;
  std::vector<CheckConstraint> check_constraints;
  std::optional<std::string> engine;
  std::optional<std::string> charset;
  std::optional<std::string> collation;
  bool without_rowid = false;
  bool strict = false;
  bool operator==(const Table&) const = default;
};

// Tables are held by value in one vector: adding a table can move the others and leave earlier
// pointers to them dangling.
struct Schema {
  std::string id;
  std::string name;
  std::string dialect;
  std::uint32_t schema_version = 1;
  std::vector<Table> tables;
  std::vector<std::string> db_schemas;
  NamingOptions naming;
  bool operator==(const Schema&) const = default;
};

// Field order is the key order of the writer and the positional form.
constexpr auto json_record(dv::json::Tag<NamingOptions>) {
  using dv::json::field;
  using T = NamingOptions;
  // all_default covers the whole record at once, where the other records mark single fields with
  // Default.
  return dv::json::record<T>("NamingOptions", field("style", &T::style), field("fk_pattern", &T::fk_pattern),
                             field("pk_pattern", &T::pk_pattern), field("uq_pattern", &T::uq_pattern),
                             field("ix_pattern", &T::ix_pattern), field("df_pattern", &T::df_pattern))
      .all_default();
}

constexpr auto json_record(dv::json::Tag<Column>) {
  using dv::json::Default;
  using dv::json::field;
  using T = Column;
  // A field marked Default falls back to its member's initial value when the key is absent, so
  // unsigned becomes false. nullable carries no such mark, unlike the other flags.
  return dv::json::record<T>(
      "Column", field("id", &T::id), field("name", &T::name), field("data_type", &T::data_type),
      field("nullable", &T::nullable), field("default_value", &T::default_value),
      field("auto_increment", &T::auto_increment, Default), field("comment", &T::comment),
      field("unsigned", &T::unsigned_, Default), field("charset", &T::charset), field("collation", &T::collation),
      field("identity_always", &T::identity_always, Default), field("identity_seed", &T::identity_seed),
      field("identity_increment", &T::identity_increment), field("raw_dialect", &T::raw_dialect),
      field("generated_expression", &T::generated_expression),
      field("generated_stored", &T::generated_stored, Default));
}

constexpr auto json_record(dv::json::Tag<PrimaryKey>) {
  using dv::json::field;
  using T = PrimaryKey;
  // In the positional form name comes first, columns second and clustered third; a field inserted
  // between them would shift the meaning of stored values.
  return dv::json::record<T>("PrimaryKey", field("name", &T::name), field("columns", &T::columns),
                             field("clustered", &T::clustered));
}

constexpr auto json_record(dv::json::Tag<ForeignKey>) {
  using dv::json::Default;
  using dv::json::field;
  using T = ForeignKey;
  // deferrable alone is marked Default, and falls back to false.
  return dv::json::record<T>("ForeignKey", field("id", &T::id), field("name", &T::name),
                             field("columns", &T::columns), field("ref_table", &T::ref_table),
                             field("ref_columns", &T::ref_columns), field("on_delete", &T::on_delete),
                             field("on_update", &T::on_update), field("deferrable", &T::deferrable, Default));
}

constexpr auto json_record(dv::json::Tag<Index>) {
  using dv::json::Default;
  using dv::json::field;
  using T = Index;
  // Absent include and descending lists read as empty ones, and an absent unique as false.
  return dv::json::record<T>("Index", field("id", &T::id), field("name", &T::name), field("columns", &T::columns),
                             field("unique", &T::unique, Default), field("index_type", &T::index_type),
                             field("include", &T::include, Default), field("filter", &T::filter),
                             field("descending", &T::descending, Default), field("clustered", &T::clustered));
}

constexpr auto json_record(dv::json::Tag<CheckConstraint>) {
  using dv::json::field;
  using T = CheckConstraint;
  return dv::json::record<T>("CheckConstraint", field("id", &T::id), field("name", &T::name),
                             field("expression", &T::expression));
}

// Unlike foreign keys and checks, `indexes` has no default.
constexpr auto json_record(dv::json::Tag<Table>) {
  using dv::json::Default;
  using dv::json::field;
  using T = Table;
  return dv::json::record<T>(
      "Table", field("id", &T::id), field("name", &T::name), field("schema", &T::schema),
      field("columns", &T::columns), field("primary_key", &T::primary_key),
      field("foreign_keys", &T::foreign_keys, Default), field("indexes", &T::indexes), field("comment", &T::comment),
      field("check_constraints", &T::check_constraints, Default), field("engine", &T::engine),
      field("charset", &T::charset), field("collation", &T::collation),
      field("without_rowid", &T::without_rowid, Default), field("strict", &T::strict, Default));
}

// `naming` defaults when absent, but null is refused like any record.
constexpr auto json_record(dv::json::Tag<Schema>) {
  using dv::json::Default;
  using dv::json::field;
  using T = Schema;
  // Text without schema_version reads as version 1; tables has no such fallback.
  return dv::json::record<T>("Schema", field("id", &T::id), field("name", &T::name), field("dialect", &T::dialect),
                             field("schema_version", &T::schema_version, Default), field("tables", &T::tables),
                             field("db_schemas", &T::db_schemas, Default), field("naming", &T::naming, Default));
}

}  // namespace dv::schema_core

// The migration intermediate form: a source database's tables as the
// page sends them to be written as DDL for another engine. Input only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/key_order.h"
#include "core/json/record.h"
#include "migrate/portable_type.h"

namespace dv::migrate {

// What a foreign key does when the referenced row is deleted or updated. The enumerators carry the
// SQL actions without their spaces, and NoAction is the starting value in IrForeignKey.
enum class IrFkAction : std::uint8_t { NoAction, Cascade, SetNull, SetDefault, Restrict };

// A collation split into its name and its comparison traits. Nothing here derives the traits from
// the name; they arrive as separate values.
struct CollationSpec {
  std::string name;
  // Absent when the sender names no language, which differs from an empty string.
  std::optional<std::string> lang;
  bool case_insensitive = false;
  bool accent_insensitive = false;
  bool operator==(const CollationSpec&) const = default;
};

// Start value and step of an identity column. Both begin at 0 as a plain initial value; a usual
// identity such as seed 1, increment 1 has to be given.
struct IdentitySpec {
  std::int64_t seed = 0;
  std::int64_t increment = 0;
  bool operator==(const IdentitySpec&) const = default;
};

// A computed column: its expression as text, and whether the value is stored or computed when
// read.
struct GeneratedSpec {
  std::string expression;
  bool stored = false;
  bool operator==(const GeneratedSpec&) const = default;
};

// A column in the form shared between engines. Unlike the diagram's column it has no id, and its
// type is a PortableType instead of engine text.
struct IrColumn {
  std::string name;
  // Kept beside name so that the two may differ; neither is filled from the other here.
  std::string original_name;
  PortableType data_type;
  bool nullable = false;
  // Default as text; absent means no default, while an empty string is a present value.
  std::optional<std::string> default_value;
  // Key membership is stated here and in the table's primary_key list. The record does not compare
  // them, so code that builds one must keep both in agreement.
  bool is_primary_key = false;
  bool is_auto_increment = false;
  // Independent of is_auto_increment: the flag can be set with no seed and increment given.
  std::optional<IdentitySpec> identity;
  std::optional<GeneratedSpec> generated;
  std::optional<CollationSpec> collation;
  std::optional<std::string> comment;
  bool operator==(const IrColumn&) const = default;
};

// An index part names its column by text, where the diagram's IndexColumnModel uses an id; a
// renamed column must therefore be renamed here as well.
struct IndexColumn {
  std::string name;
  bool order_desc = false;
  // Number of leading units of the column that are keyed, as in MySQL's name(10); absent means no
  // prefix is stated.
  std::optional<std::uint32_t> prefix_length;
  bool operator==(const IndexColumn&) const = default;
};

// List order is key order: an index on (a, b) is not the same as one on (b, a), and equality
// treats them as different.
struct IrIndex {
  std::string name;
  std::vector<IndexColumn> columns;
  bool is_unique = false;
  // Separate from is_unique; setting one does not set the other.
  bool is_primary = false;
  // The condition of a partial or filtered index as text, absent for an index over the whole
  // table.
  std::optional<std::string> filter_condition;
  std::optional<std::string> index_type;
  bool operator==(const IrIndex&) const = default;
};

// Refers to the other table and its columns by name. The two column lists are separate vectors,
// and nothing in the record forces them to equal length.
struct IrForeignKey {
  std::string name;
  std::vector<std::string> columns;
  std::string referenced_table;
  // Absent when no schema is named for the referenced table.
  std::optional<std::string> referenced_schema;
  std::vector<std::string> referenced_columns;
  IrFkAction on_delete = IrFkAction::NoAction;
  IrFkAction on_update = IrFkAction::NoAction;
  bool operator==(const IrForeignKey&) const = default;
};

// The expression stays text as sent; no parsing is done in this record.
struct IrCheckConstraint {
  std::string name;
  std::string expression;
  bool operator==(const IrCheckConstraint&) const = default;
};

// Owns everything about one table by value. Only the name and the lists are plain members; the
// rest may be absent.
struct IrTable {
  std::string name;
  std::optional<std::string> schema_name;
  std::vector<IrColumn> columns;
  // Absent and an empty list are distinct values, so test both before treating the table as having
  // a key.
  std::optional<std::vector<std::string>> primary_key;
  std::vector<IrIndex> indexes;
  std::vector<IrForeignKey> foreign_keys;
  std::vector<IrCheckConstraint> check_constraints;
  std::optional<std::string> comment;
  std::optional<CollationSpec> collation;
  // An estimate that may be absent; 0 is a stated estimate and not the same as unknown.
  std::optional<std::uint64_t> estimated_rows;
  bool operator==(const IrTable&) const = default;
};

// The root of the form: the tables together with the name of the engine they came from.
struct DatabaseSchema {
  std::string name;
  std::string source_engine;
  std::vector<IrTable> tables;
  bool operator==(const DatabaseSchema&) const = default;
};

// Pairs each enumerator with its JSON spelling. A new action must be added here too, or it has no
// text form.
constexpr auto json_enum(dv::json::Tag<IrFkAction>) {
  using A = IrFkAction;
  return dv::json::enumeration<A>("IrFkAction", {{"NoAction", A::NoAction},
                                                 {"Cascade", A::Cascade},
                                                 {"SetNull", A::SetNull},
                                                 {"SetDefault", A::SetDefault},
                                                 {"Restrict", A::Restrict}});
}

// Keys in byte order; the positional form holds every field.
constexpr auto json_record(dv::json::Tag<CollationSpec>) {
  using dv::json::field;
  using T = CollationSpec;
  // Keys repeat the member names in snake case, unlike the diagram records, whose keys are camel
  // case. The two forms cannot be read in place of each other.
  return dv::json::record<T>("CollationSpec", field("name", &T::name), field("lang", &T::lang),
                             field("case_insensitive", &T::case_insensitive),
                             field("accent_insensitive", &T::accent_insensitive))
;
}

constexpr auto json_record(dv::json::Tag<IdentitySpec>) {
  using dv::json::field;
  using T = IdentitySpec;
  return dv::json::record<T>("IdentitySpec", field("seed", &T::seed), field("increment", &T::increment))
;
}

constexpr auto json_record(dv::json::Tag<GeneratedSpec>) {
  using dv::json::field;
  using T = GeneratedSpec;
  return dv::json::record<T>("GeneratedSpec", field("expression", &T::expression), field("stored", &T::stored))
;
}

constexpr auto json_record(dv::json::Tag<IrColumn>) {
  using dv::json::field;
  using T = IrColumn;
  // The list is kept by hand: a member added to the struct without a field here would still be
  // compared by operator== but be absent from the JSON description.
  return dv::json::record<T>("IrColumn", field("name", &T::name), field("original_name", &T::original_name),
                             field("data_type", &T::data_type), field("nullable", &T::nullable),
                             field("default_value", &T::default_value), field("is_primary_key", &T::is_primary_key),
                             field("is_auto_increment", &T::is_auto_increment), field("identity", &T::identity),
                             field("generated", &T::generated), field("collation", &T::collation),
                             field("comment", &T::comment))
;
}

constexpr auto json_record(dv::json::Tag<IndexColumn>) {
  using dv::json::field;
  using T = IndexColumn;
  return dv::json::record<T>("IndexColumn", field("name", &T::name), field("order_desc", &T::order_desc),
                             field("prefix_length", &T::prefix_length))
;
}

constexpr auto json_record(dv::json::Tag<IrIndex>) {
  using dv::json::field;
  using T = IrIndex;
  return dv::json::record<T>("IrIndex", field("name", &T::name), field("columns", &T::columns),
                             field("is_unique", &T::is_unique), field("is_primary", &T::is_primary),
                             field("filter_condition", &T::filter_condition), field("index_type", &T::index_type))
;
}

constexpr auto json_record(dv::json::Tag<IrForeignKey>) {
  using dv::json::field;
  using T = IrForeignKey;
  // Both actions use the spellings of json_enum, such as "SetNull", and not the SQL text "SET
  // NULL" that the diagram's keys carry.
  return dv::json::record<T>("IrForeignKey", field("name", &T::name), field("columns", &T::columns),
                             field("referenced_table", &T::referenced_table),
                             field("referenced_schema", &T::referenced_schema),
                             field("referenced_columns", &T::referenced_columns), field("on_delete", &T::on_delete),
                             field("on_update", &T::on_update))
;
}

constexpr auto json_record(dv::json::Tag<IrCheckConstraint>) {
  using dv::json::field;
  using T = IrCheckConstraint;
  return dv::json::record<T>("IrCheckConstraint", field("name", &T::name), field("expression", &T::expression))
;
}

constexpr auto json_record(dv::json::Tag<IrTable>) {
  using dv::json::field;
  using T = IrTable;
  // "primary_key" is an optional array of column names, while "indexes" may hold an index marked
  // is_primary; both descriptions can be present at once.
  return dv::json::record<T>("IrTable", field("name", &T::name), field("schema_name", &T::schema_name),
                             field("columns", &T::columns), field("primary_key", &T::primary_key),
                             field("indexes", &T::indexes), field("foreign_keys", &T::foreign_keys),
                             field("check_constraints", &T::check_constraints), field("comment", &T::comment),
                             field("collation", &T::collation), field("estimated_rows", &T::estimated_rows))
;
}

constexpr auto json_record(dv::json::Tag<DatabaseSchema>) {
  using dv::json::field;
  using T = DatabaseSchema;
  return dv::json::record<T>("DatabaseSchema", field("name", &T::name), field("source_engine", &T::source_engine),
                             field("tables", &T::tables))
;
}

// Members are read in key order.
inline void json_read(dv::json::Cursor& c, IrFkAction& out) { dv::json::read_enum_key_ordered(c, out); }
// The records of this form are read with Exact, which the diagram model's readers do not pass; a
// new record here should follow its neighbours.
inline void json_read(dv::json::Cursor& c, CollationSpec& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, IdentitySpec& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, GeneratedSpec& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, IrColumn& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, IndexColumn& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, IrIndex& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, IrForeignKey& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, IrCheckConstraint& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, IrTable& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
// Entry for the whole form; the nested tables, columns and keys have their own overloads above.
inline void json_read(dv::json::Cursor& c, DatabaseSchema& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }

}  // namespace dv::migrate

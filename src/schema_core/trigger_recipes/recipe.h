// Trigger recipes: what the studio asks for, what the generator returns, and
// how a recipe's metadata is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "core/expected.h"
#include "core/json/cursor.h"
#include "core/json/record.h"

namespace dv::schema_core::trigger_recipes {

// The eight recipes, in the order the catalogue lists them.
enum class RecipeKind : std::uint8_t {
  // catalogue_key uses the enumerator's value as an index into the catalogue array, so both lists
  // must keep the same order: Timestamps is 0, Normalize is 7. A new kind needs its entry at the
  // same position.
  Timestamps,
  ArchiveDeleted,
  ImmutableRecord,
  CrossValidation,
  DerivedTotal,
  Numbering,
  Outbox,
  Normalize,
};

// These are the names in requests. Two differ from the catalogue keys: "archive_deleted" is
// "archive" there, and "immutable_record" is "immutable".
constexpr auto json_enum(dv::json::Tag<RecipeKind>) {
  return dv::json::enumeration<RecipeKind>("RecipeKind", {{"timestamps", RecipeKind::Timestamps},
                                                          {"archive_deleted", RecipeKind::ArchiveDeleted},
                                                          {"immutable_record", RecipeKind::ImmutableRecord},
                                                          {"cross_validation", RecipeKind::CrossValidation},
                                                          {"derived_total", RecipeKind::DerivedTotal},
                                                          {"numbering", RecipeKind::Numbering},
                                                          {"outbox", RecipeKind::Outbox},
                                                          {"normalize", RecipeKind::Normalize}});
}

// One column of the target table as the page shows it.
struct RecipeColumn {
  std::string name;
  std::string data_type;
  bool nullable = false;
};

constexpr auto json_record(dv::json::Tag<RecipeColumn>) {
  using dv::json::Default;
  using dv::json::field;
  return dv::json::record<RecipeColumn>("RecipeColumn", field("name", &RecipeColumn::name),
                                        field("data_type", &RecipeColumn::data_type, Default),
                                        field("nullable", &RecipeColumn::nullable, Default));
}

using OptText = std::optional<std::string>;

// What the page sends. Which recipe reads which field is the generator's.
struct RecipeRequest {
  RecipeKind kind = RecipeKind::Timestamps;
  // For derived_total this is the parent table, and the triggers go on child_table instead.
  std::string table;
  // timestamps looks here for stamp columns that already exist; archive_deleted refuses an empty
  // list, because it names each column in its INSERT.
  std::vector<RecipeColumn> columns;
  // The four stamp columns. An absent one falls back to the field's own name, such as
  // "created_at"; an empty string does not fall back and is refused as an identifier.
  OptText created_at;
  OptText updated_at;
  OptText created_by;
  OptText updated_by;
  // When absent, the table's name with "_archive" added.
  OptText archive_table;
  // immutable_record needs this column and at least one lock value; a row whose stored value is in
  // the list can be neither updated nor deleted.
  OptText lock_column;
  std::vector<std::string> lock_values;
  // States what a valid row looks like: the trigger raises its error when the condition is false.
  OptText validation_condition;
  // derived_total refuses to work unless this field and the next four are filled in.
  OptText child_table;
  OptText child_amount_column;
  OptText child_fk_column;
  // Overwritten with the recalculated sum, so a value set by hand lasts until the next change to a
  // child row of that parent.
  OptText parent_total_column;
  OptText parent_pk_column;
  OptText number_column;
  OptText number_prefix;
  OptText counter_table;
  OptText outbox_table;
  std::vector<std::string> normalize_columns;
  // When set, timestamps adds its missing columns and archive_deleted creates the archive table.
  // Otherwise the triggers are written as if these objects existed.
  bool create_support_objects = false;
  OptText order_anchor;
  OptText order_position;
  OptText order_timing;
  OptText order_event;
  OptText dialect;
};

constexpr auto json_record(dv::json::Tag<RecipeRequest>) {
  using dv::json::Default;
  using dv::json::field;
  using R = RecipeRequest;
  return dv::json::record<R>(
      "RecipeRequest", field("kind", &R::kind), field("table", &R::table), field("columns", &R::columns, Default),
      field("created_at", &R::created_at), field("updated_at", &R::updated_at), field("created_by", &R::created_by),
      field("updated_by", &R::updated_by), field("archive_table", &R::archive_table),
      field("lock_column", &R::lock_column), field("lock_values", &R::lock_values, Default),
      field("validation_condition", &R::validation_condition), field("child_table", &R::child_table),
      field("child_amount_column", &R::child_amount_column), field("child_fk_column", &R::child_fk_column),
      field("parent_total_column", &R::parent_total_column), field("parent_pk_column", &R::parent_pk_column),
      field("number_column", &R::number_column), field("number_prefix", &R::number_prefix),
      field("counter_table", &R::counter_table), field("outbox_table", &R::outbox_table),
      field("normalize_columns", &R::normalize_columns, Default),
      field("create_support_objects", &R::create_support_objects, Default), field("order_anchor", &R::order_anchor),
      field("order_position", &R::order_position), field("order_timing", &R::order_timing),
      field("order_event", &R::order_event), field("dialect", &R::dialect));
}

struct RecipeStatement {
  std::string kind;    // "create_table", "alter_table" or "create_trigger"
  std::string object;  // unquoted: the table, or the trigger
  // The ending varies: the ALTER TABLE of timestamps closes with a semicolon, the archive
  // statements do not. Code that joins statements must allow for both.
  std::string sql;
};

struct RecipeMetadata {
  std::string recipe;
  std::uint32_t version = 0;
  std::string hash;
  std::string table;
  // Optional, as is the schema part of the header line.
  std::optional<std::string> schema_hash;
};

// The order of the fields here is the key order that write_recipe_metadata promises.
constexpr auto json_record(dv::json::Tag<RecipeMetadata>) {
  using dv::json::field;
  return dv::json::record<RecipeMetadata>("RecipeMetadata", field("recipe", &RecipeMetadata::recipe),
                                          field("version", &RecipeMetadata::version),
                                          field("hash", &RecipeMetadata::hash),
                                          field("table", &RecipeMetadata::table),
                                          field("schema_hash", &RecipeMetadata::schema_hash));
}

struct RecipeOutput {
  std::string recipe;
  std::vector<std::string> trigger_names;
  std::vector<RecipeStatement> statements;  // support statements first, then the triggers
  std::string script;
  std::string undo_script;
  std::vector<std::string> warnings;
  // The same values that the header line above a trigger carries.
  RecipeMetadata metadata;
};

// Builds the recipe's MySQL/MariaDB texts, or the one Turkish refusal.
// Touches no session, file or clock.
dv::Expected<RecipeOutput> generate_trigger_recipe(RecipeRequest&& request);

// The metadata object: recipe, version, hash, table, schema_hash (null when
// absent), in this order.
nlohmann::ordered_json write_recipe_metadata(const RecipeMetadata& metadata);

}  // namespace dv::schema_core::trigger_recipes

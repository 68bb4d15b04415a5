// A relation drawn between two tables of a design, applied to a copy of the
// schema so that the page can see the schema, its findings and its DDL first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

struct RelationDraft {
  std::string child_table;
  std::vector<std::string> child_columns;
  std::string parent_table;
  std::vector<std::string> parent_columns;
  std::string cardinality = "1:N";
  bool nullable = false;
  std::optional<std::string> on_delete;
  std::optional<std::string> on_update;
  std::optional<std::string> constraint_name;
  bool create_index = true;
  bool sync_types = true;
  bool operator==(const RelationDraft&) const = default;
};

constexpr auto json_record(dv::json::Tag<RelationDraft>) {
  using dv::json::Default;
  using dv::json::field;
  using T = RelationDraft;
  return dv::json::record<T>(
      "RelationDraft", field("child_table", &T::child_table), field("child_columns", &T::child_columns, Default),
      field("parent_table", &T::parent_table), field("parent_columns", &T::parent_columns, Default),
      field("cardinality", &T::cardinality, Default), field("nullable", &T::nullable, Default),
      field("on_delete", &T::on_delete), field("on_update", &T::on_update),
      field("constraint_name", &T::constraint_name), field("create_index", &T::create_index, Default),
      field("sync_types", &T::sync_types, Default));
}

// The draft from its JSON text (label "İlişki"); an action other than the
// five referential actions is refused here, before it reaches a schema.
Expected<RelationDraft> read_relation_draft(std::string_view text);

// Adds the draft's key and index, or its junction table, to SCHEMA. On a
// refusal the schema may be half changed: the caller drops it.
Expected<void> apply_relation_draft(Schema& schema, const RelationDraft& draft);

// The statements of the table the draft touches, or the findings that
// refused the plan as one text.
Expected<std::string> relation_ddl_preview(const Schema& schema, const RelationDraft& draft);

// The replies of preview_relation ({"schema_patch","diagnostics",
// "ddl_snippet"}) and preview_relation_ddl (the DDL text). A non-blank
// DIALECT replaces the schema's own.
Expected<std::string> preview_relation(std::string_view schema_json, std::string_view relation_json);
Expected<std::string> preview_relation_ddl(std::string_view schema_json, std::string_view relation_json,
                                           const std::optional<std::string>& dialect);

}  // namespace dv::schema_core

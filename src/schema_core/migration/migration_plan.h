// A migration plan: the ordered DDL steps that turn one schema into another,
// with its JSON text in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"

namespace dv::schema_core {

// A new kind also needs an entry in json_enum below, which supplies its text for JSON and for
// step_kind_name.
enum class StepKind : std::uint8_t {
  CreateTable,
  DropTable,
  RenameTable,
  AddColumn,
  DropColumn,
  RenameColumn,
  AlterColumn,
  AddPrimaryKey,
  DropPrimaryKey,
  AddForeignKey,
  DropForeignKey,
  AddIndex,
  DropIndex,
  AddCheck,
  DropCheck,
  AlterTableOptions,
  CommentTable,
  CommentColumn,
  RebuildTable,
  // The fallback kind: the default of MigrationStep, and what a statement of a new table gets when
  // its own kind has no match.
  Raw,
};

// Describes what may happen to stored rows, separately from MigrationStep::destructive: an added
// primary key is Possible but not destructive, a dropped table is both Certain and destructive.
enum class DataLoss : std::uint8_t { None, Possible, Certain };

// One forward statement or script with its way back. The steps of a plan depend on their order, so
// a step's SQL assumes that those before it have run.
struct MigrationStep {
  std::string id;
  StepKind kind = StepKind::Raw;
  // The quoted table name, or that name, a dot and the constraint or index name.
  std::string object;
  std::string sql;
  // Written for the state right after this step, so undos must run from the last step to the
  // first. Unset means there is no way back.
  std::optional<std::string> undo_sql;
  bool destructive = false;
  DataLoss data_loss = DataLoss::None;
  std::string description;
  // Ties together the steps of one table: the designed table's id, or the current table's id when
  // the table is dropped.
  std::optional<std::string> group;
  bool operator==(const MigrationStep&) const = default;
};

// The steps together with totals derived from them. Changing steps calls for another finish_plan,
// or destructive_count and reversible go stale.
struct MigrationPlan {
  // The dialect text as the caller gave it, not a normalized name.
  std::string dialect;
  // The current schema's name; to_name is the designed one.
  std::string from_name;
  std::string to_name;
  std::vector<std::string> pre_session;
  std::vector<MigrationStep> steps;
  std::uint64_t destructive_count = 0;
  // A new table whose DDL could not be built leaves a message here and no steps, so a plan with
  // warnings may not reach the whole design.
  std::vector<std::string> warnings;
  bool reversible = false;
  bool operator==(const MigrationPlan&) const = default;
};

constexpr auto json_enum(dv::json::Tag<StepKind>) {
  using K = StepKind;
  // These texts are the JSON format: changing one makes plans saved with the old text unreadable.
  return dv::json::enumeration<K>(
      "StepKind", {{"create_table", K::CreateTable},       {"drop_table", K::DropTable},
                   {"rename_table", K::RenameTable},       {"add_column", K::AddColumn},
                   {"drop_column", K::DropColumn},         {"rename_column", K::RenameColumn},
                   {"alter_column", K::AlterColumn},       {"add_primary_key", K::AddPrimaryKey},
                   {"drop_primary_key", K::DropPrimaryKey}, {"add_foreign_key", K::AddForeignKey},
                   {"drop_foreign_key", K::DropForeignKey}, {"add_index", K::AddIndex},
                   {"drop_index", K::DropIndex},           {"add_check", K::AddCheck},
                   {"drop_check", K::DropCheck},           {"alter_table_options", K::AlterTableOptions},
                   {"comment_table", K::CommentTable},     {"comment_column", K::CommentColumn},
                   {"rebuild_table", K::RebuildTable},     {"raw", K::Raw}});
}

constexpr auto json_enum(dv::json::Tag<DataLoss>) {
  return dv::json::enumeration<DataLoss>(
      "DataLoss", {{"none", DataLoss::None}, {"possible", DataLoss::Possible}, {"certain", DataLoss::Certain}});
}

// A member added to the struct must be listed here too, or it is missing from the JSON while
// operator== still compares it.
constexpr auto json_record(dv::json::Tag<MigrationStep>) {
  using dv::json::field;
  using T = MigrationStep;
  return dv::json::record<T>("MigrationStep", field("id", &T::id), field("kind", &T::kind),
                             field("object", &T::object), field("sql", &T::sql), field("undo_sql", &T::undo_sql),
                             field("destructive", &T::destructive), field("data_loss", &T::data_loss),
                             field("description", &T::description), field("group", &T::group));
}

constexpr auto json_record(dv::json::Tag<MigrationPlan>) {
  using dv::json::Default;
  using dv::json::field;
  using T = MigrationPlan;
  // The order of the fields here is their order in the written JSON.
  return dv::json::record<T>("MigrationPlan", field("dialect", &T::dialect), field("from_name", &T::from_name),
                             field("to_name", &T::to_name), field("pre_session", &T::pre_session, Default),
                             field("steps", &T::steps), field("destructive_count", &T::destructive_count),
                             field("warnings", &T::warnings), field("reversible", &T::reversible, Default));
}

std::string_view step_kind_name(StepKind kind);

// The compact JSON object, every field present in field order.
Expected<std::string> migration_plan_to_json(const MigrationPlan& plan);
// The reader's own error text (ending with its position) on a refusal.
Expected<MigrationPlan> read_migration_plan_json(std::string_view text);

// A step with a fresh random id and the table's group.
MigrationStep new_step(StepKind kind, std::string object, std::string sql, std::optional<std::string> undo_sql,
                       DataLoss data_loss, std::string description, const std::optional<std::string>& group,
                       bool destructive = false);

// destructive_count and reversible from the steps.
void finish_plan(MigrationPlan& plan);

}  // namespace dv::schema_core

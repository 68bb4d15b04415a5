// The records of a pack: the source server's description, the restore plan,
// each database's entry, the member list and the manifest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_records.h"
#include "core/json/instantiate.h"
#include "core/json/record.h"

namespace dv::dbpack {

inline constexpr std::string_view kToolName = "dravolin";
inline constexpr std::string_view kToolVersion = "0.1.0";
// Spelled out, not joined from the two constants above, so a new version number has to be entered
// here as well.
inline constexpr std::string_view kToolVersionText = "dravolin 0.1.0";

// An empty optional stays distinct from an empty string or a zero: lower_case_table_names can hold
// 0 as a real setting, which is not the same as having no value.
struct ServerInfo {
  std::string engine;
  std::string version;
  std::optional<std::string> version_comment;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> os;
  std::optional<std::string> server_charset;
  std::optional<std::string> server_collation;
  std::optional<std::string> time_zone;
  std::optional<std::string> sql_mode;
  std::optional<std::int32_t> lower_case_table_names;
  std::optional<std::uint64_t> max_allowed_packet;
  std::optional<std::string> backup_taken_at;
  std::optional<std::string> backup_tool_version;
};

// Tag carries only the type. Because ServerInfo lives in this namespace, argument-dependent lookup
// can reach the overload from dv::json, so it has to stay beside the struct. The quoted keys are
// the stored format: a member can be renamed freely, but a changed key no longer matches packs
// already written.
constexpr auto json_record(dv::json::Tag<ServerInfo>) {
  using dv::json::field;
  using S = ServerInfo;
  return dv::json::record<S>(
      "ServerInfo", field("engine", &S::engine), field("version", &S::version),
      field("versionComment", &S::version_comment), field("host", &S::host), field("port", &S::port),
      field("os", &S::os), field("serverCharset", &S::server_charset), field("serverCollation", &S::server_collation),
      field("timeZone", &S::time_zone), field("sqlMode", &S::sql_mode),
      field("lowerCaseTableNames", &S::lower_case_table_names), field("maxAllowedPacket", &S::max_allowed_packet),
      field("backupTakenAt", &S::backup_taken_at), field("backupToolVersion", &S::backup_tool_version));
}

// One entry of the plan. restore_dbpack decides from database and step_type whether it runs, and
// reports it by id and title.
struct RestoreStep {
  // Sent as stepId in progress events. It does not order anything: steps run by their place in the
  // plan, and currentStep is that place counted from 1.
  std::uint32_t id = 0;
  // More than display text: data_step_table gets the loaded table back from it, so its wording is
  // part of the format.
  std::string title;
  // A step without a database takes part whatever databases are selected, and refuse_existing
  // passes over it. Names are matched to the selection without regard to ASCII case.
  std::optional<std::string> database;
  // The value "verify" is the one restore_dbpack itself looks for, to skip the step when verifying
  // is off.
  std::string step_type;
  // The path of a pack member. It must appear in the manifest's files exactly as written here, or
  // verify_pack_members refuses the restore before the first step.
  std::optional<std::string> file;
  std::optional<std::string> dir;
  bool optional = false;
  dv::json::Json args;  // null when the step has none
};

constexpr auto json_record(dv::json::Tag<RestoreStep>) {
  using dv::json::field;
  using R = RestoreStep;
  // Just optional and args carry the Default mark; their initial values, false and null, already
  // mean that nothing special was asked.
  return dv::json::record<R>("RestoreStep", field("id", &R::id), field("title", &R::title),
                             field("database", &R::database), field("stepType", &R::step_type),
                             field("file", &R::file), field("dir", &R::dir),
                             field("optional", &R::optional, dv::json::Default),
                             field("args", &R::args, dv::json::Default));
}

// The vector's order is the order of execution, and its length is the totalSteps of the progress
// events, skipped steps included.
struct RestorePlan {
  std::vector<RestoreStep> steps;
};

constexpr auto json_record(dv::json::Tag<RestorePlan>) {
  using dv::json::field;
  return dv::json::record<RestorePlan>("RestorePlan", field("steps", &RestorePlan::steps));
}

// A trigger as a pack records it: the same record as a local backup's.
using PackTriggerEntry = dv::backup::BackupTriggerEntry;

struct PackDatabaseEntry {
  std::string name;
  std::string slug;
  std::optional<std::string> charset;
  std::optional<std::string> collation;
  // Wider than the counts below, since 32 bits would end just under 4 GiB of data.
  std::uint64_t size_bytes = 0;
  std::uint32_t tables = 0;
  std::uint32_t views = 0;
  std::uint32_t routines = 0;
  std::uint32_t triggers = 0;
  std::uint32_t events = 0;
  // A list and not a map, so that the order of the triggers is kept in the JSON.
  std::vector<PackTriggerEntry> trigger_order;
  std::string format = "sql-steps";
  std::vector<std::string> warnings;
};

constexpr auto json_record(dv::json::Tag<PackDatabaseEntry>) {
  using dv::json::field;
  using D = PackDatabaseEntry;
  return dv::json::record<D>("PackDatabaseEntry", field("name", &D::name), field("slug", &D::slug),
                             field("charset", &D::charset), field("collation", &D::collation),
                             field("sizeBytes", &D::size_bytes), field("tables", &D::tables),
                             field("views", &D::views), field("routines", &D::routines),
                             field("triggers", &D::triggers), field("events", &D::events),
                             field("triggerOrder", &D::trigger_order), field("format", &D::format),
                             field("warnings", &D::warnings));
}

// PackWriter adds one when a member is complete; verify_pack_members later holds the archive
// against it.
struct PackFileEntry {
  // Compared byte for byte, so a difference in letter case makes it another member.
  std::string path;
  // Bytes before compression: the writer counts what it is handed, and the check compares this
  // with both the archive's declared size and the bytes actually read out.
  std::uint64_t size = 0;
  // Compared as text with a freshly computed digest, so it has to be 64 lower-case digits; the
  // same digest in capitals would fail.
  std::string sha256;
};

constexpr auto json_record(dv::json::Tag<PackFileEntry>) {
  using dv::json::field;
  using F = PackFileEntry;
  return dv::json::record<F>("PackFileEntry", field("path", &F::path), field("size", &F::size),
                             field("sha256", &F::sha256));
}

// As the request gave them; only strip_definer changes what is written.
struct PackOptions {
  bool include_users = false;
  std::string compression = "deflate";
  bool encrypted = false;
  bool strip_definer = false;
};

constexpr auto json_record(dv::json::Tag<PackOptions>) {
  using dv::json::field;
  using O = PackOptions;
  return dv::json::record<O>("PackOptions", field("includeUsers", &O::include_users),
                             field("compression", &O::compression), field("encrypted", &O::encrypted),
                             field("stripDefiner", &O::strip_definer, dv::json::Default));
}

// The options of a request that gave none.
inline PackOptions default_pack_options() {
  PackOptions o;
  // A bare PackOptions starts with false here, so code that wants the defaults of an absent
  // request must call this function and not just construct the struct.
  o.strip_definer = true;
  return o;
}

struct PackToolInfo {
  // Braces are needed: std::string's constructor from a string_view is explicit, so initialising
  // with an equals sign would not compile.
  std::string name{kToolName};
  std::string version{kToolVersion};
};

constexpr auto json_record(dv::json::Tag<PackToolInfo>) {
  using dv::json::field;
  return dv::json::record<PackToolInfo>("PackToolInfo", field("name", &PackToolInfo::name),
                                        field("version", &PackToolInfo::version));
}

// Ties the pack together: the restore reads it first and trusts no member it runs until that
// member matches files.
struct PackManifest {
  // Numbers the layout of the pack, separately from the version of the program in tool.
  std::uint32_t format_version = 1;
  std::string created_at;
  PackToolInfo tool;
  ServerInfo source;
  PackOptions options;
  std::vector<PackDatabaseEntry> databases;
  // The order matters for messages: when the entries at indexes 2 and 5 both fail the check, the
  // path at index 2 is reported. The manifest cannot list itself, as its digest would depend on
  // its own text.
  std::vector<PackFileEntry> files;
};

constexpr auto json_record(dv::json::Tag<PackManifest>) {
  using dv::json::field;
  using M = PackManifest;
  return dv::json::record<M>("PackManifest", field("formatVersion", &M::format_version),
                             field("createdAt", &M::created_at), field("tool", &M::tool), field("source", &M::source),
                             field("options", &M::options), field("databases", &M::databases),
                             field("files", &M::files));
}

// One database of a server as get_database_details lists it.
struct DatabaseDetails {
  std::string name;
  std::string slug;
  std::optional<std::string> charset;
  std::optional<std::string> collation;
  std::uint32_t table_count = 0;
  std::uint64_t size_bytes = 0;
  std::uint32_t views_count = 0;
  std::uint32_t routines_count = 0;
  std::uint32_t triggers_count = 0;
  std::uint32_t events_count = 0;
};

// The counts are written as tableCount, viewsCount and so on, where PackDatabaseEntry writes
// tables and views, so the JSON of one cannot be read as the other.
constexpr auto json_record(dv::json::Tag<DatabaseDetails>) {
  using dv::json::field;
  using D = DatabaseDetails;
  return dv::json::record<D>("DatabaseDetails", field("name", &D::name), field("slug", &D::slug),
                             field("charset", &D::charset), field("collation", &D::collation),
                             field("tableCount", &D::table_count), field("sizeBytes", &D::size_bytes),
                             field("viewsCount", &D::views_count), field("routinesCount", &D::routines_count),
                             field("triggersCount", &D::triggers_count), field("eventsCount", &D::events_count));
}

}  // namespace dv::dbpack

// Each line needs its partner in pack_records.cpp, or users of the type fail to link. RestoreStep,
// PackDatabaseEntry, PackFileEntry and PackToolInfo have no line of their own; they are nested in
// RestorePlan or PackManifest.
DV_JSON_EXTERN(dv::dbpack::ServerInfo);
DV_JSON_EXTERN(dv::dbpack::RestorePlan);
DV_JSON_EXTERN(dv::dbpack::PackManifest);
DV_JSON_EXTERN(dv::dbpack::PackOptions);
DV_JSON_EXTERN(dv::dbpack::DatabaseDetails);

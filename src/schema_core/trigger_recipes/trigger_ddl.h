// The trigger explorer's statements: CREATE TRIGGER text from its parts in
// the family's form, and DROP TRIGGER, for names of the plain rule only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/server_version.h"

namespace dv::schema_core::trigger_recipes {

enum class TriggerTiming : std::uint8_t { Before, After };
enum class TriggerEvent : std::uint8_t { Insert, Update, Delete };

constexpr auto json_enum(dv::json::Tag<TriggerTiming>) {
  return dv::json::enumeration<TriggerTiming>("TriggerTiming",
                                              {{"before", TriggerTiming::Before}, {"after", TriggerTiming::After}});
}
constexpr auto json_enum(dv::json::Tag<TriggerEvent>) {
  return dv::json::enumeration<TriggerEvent>(
      "TriggerEvent",
      {{"insert", TriggerEvent::Insert}, {"update", TriggerEvent::Update}, {"delete", TriggerEvent::Delete}});
}

struct TriggerSpec {
  std::string name;
  std::string table;
  TriggerTiming timing = TriggerTiming::After;
  TriggerEvent event = TriggerEvent::Insert;
  std::string body;
  bool or_replace = false;  // read, used by no family
};

constexpr auto json_record(dv::json::Tag<TriggerSpec>) {
  using dv::json::field;
  using R = TriggerSpec;
  return dv::json::record<R>("TriggerSpec", field("name", &R::name), field("table", &R::table),
                             field("timing", &R::timing), field("event", &R::event), field("body", &R::body),
                             field("orReplace", &R::or_replace))
      .all_default();
}

// ASCII letters, digits, "." and "_" only (the empty text passes).
bool is_plain_object_name(std::string_view name);

// DROP TRIGGER IF EXISTS for the family; TABLE only where it needs one. A
// dotted name stays one identifier.
dv::Expected<std::string> drop_trigger_statement(dv::db::ServerFlavour family, std::string_view name,
                                                 std::string_view table);

// The CREATE TRIGGER text, without terminator, or the first refusal.
dv::Expected<std::string> trigger_ddl_text(dv::db::ServerFlavour family, const TriggerSpec& spec);

}  // namespace dv::schema_core::trigger_recipes

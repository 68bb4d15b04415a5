// The event form's record (its schedule tagged by "mode") and its CREATE
// EVENT text, and the drop of one event by name. Only MySQL and MariaDB
// have events.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/server_version.h"

namespace dv::db {

enum class EventStatus { Enable, Disable, DisableOnSlave };
enum class EventOnCompletion { Preserve, NotPreserve };

struct EventAt {
  std::string at;
};
struct EventEvery {
  std::string every = "1";
  std::string interval = "DAY";
  std::optional<std::string> starts;
  std::optional<std::string> ends;
};
struct EventSchedule {
  std::variant<EventEvery, EventAt> when;
};

struct EventSpec {
  std::string name;
  EventSchedule schedule;
  EventOnCompletion on_completion = EventOnCompletion::NotPreserve;
  EventStatus status = EventStatus::Enable;
  std::string comment;
  std::string body;
  // Read, and left out of the text: CREATE EVENT has no OR REPLACE.
  bool or_replace = false;
};

constexpr auto json_enum(dv::json::Tag<EventStatus>) {
  return dv::json::enumeration<EventStatus>("EventStatus", {{"enable", EventStatus::Enable},
                                                            {"disable", EventStatus::Disable},
                                                            {"disable_on_slave", EventStatus::DisableOnSlave}});
}
constexpr auto json_enum(dv::json::Tag<EventOnCompletion>) {
  return dv::json::enumeration<EventOnCompletion>(
      "EventOnCompletion",
      {{"preserve", EventOnCompletion::Preserve}, {"not_preserve", EventOnCompletion::NotPreserve}});
}
constexpr auto json_record(dv::json::Tag<EventAt>) {
  using dv::json::field;
  return dv::json::record<EventAt>("At", field("at", &EventAt::at)).no_array_form();
}
constexpr auto json_record(dv::json::Tag<EventEvery>) {
  using dv::json::field;
  return dv::json::record<EventEvery>("Every", field("every", &EventEvery::every),
                                      field("interval", &EventEvery::interval), field("starts", &EventEvery::starts),
                                      field("ends", &EventEvery::ends))
      .no_array_form();
}
// An object whose "mode" ("at" or "every") picks the variant its other
// members are read as.
void json_read(dv::json::Cursor& c, EventSchedule& out);
constexpr auto json_record(dv::json::Tag<EventSpec>) {
  using dv::json::field;
  return dv::json::record<EventSpec>("EventSpec", field("name", &EventSpec::name),
                                     field("schedule", &EventSpec::schedule),
                                     field("onCompletion", &EventSpec::on_completion),
                                     field("status", &EventSpec::status), field("comment", &EventSpec::comment),
                                     field("body", &EventSpec::body), field("orReplace", &EventSpec::or_replace))
      .all_default();
}

// A schedule value (AT, STARTS, ENDS) that may stand in a literal: ASCII
// letters, digits and " '()+-.:_", never ";", "--" or "/*".
bool is_safe_sql_value(std::string_view value);

// The statement of SPEC, or the first refusal in the form's check order.
dv::Expected<std::string> build_event_ddl(ServerFlavour family, const EventSpec& spec);

// "DROP EVENT IF EXISTS" of the trimmed NAME, quoted whole.
dv::Expected<std::string> build_drop_event(ServerFlavour family, std::string_view name);

}  // namespace dv::db

/*
 * Converts a ConnectionHandle to and from JSON, both ways by the field list in its json_record, so
 * a new member needs an entry there.
 */
#include "db/connection_handle.h"

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "platform/shell/invoke.h"

namespace dv::db {

dv::Expected<ConnectionHandle> read_connection_handle(const nlohmann::ordered_json& value) {
  return dv::json::read_json<ConnectionHandle>(value);
}

std::string write_connection_handle(const ConnectionHandle& h) {
  return dv::shell::dump_lenient(dv::json::write(h));
}

}  // namespace dv::db

DV_JSON_INSTANTIATE(dv::db::ConnectionHandle);

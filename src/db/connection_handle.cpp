#include "db/connection_handle.h"

#include "core/json/reader.h"
#include "db/json_out.h"

namespace dv::db {

dv::Expected<ConnectionHandle> read_connection_handle(const nlohmann::ordered_json& value) {
  return dv::json::read_json<ConnectionHandle>(value);
}

std::string write_connection_handle(const ConnectionHandle& h) {
  std::string out;
  out.reserve(128);
  out += "{\"session_id\":";
  json_out::string(out, h.session_id);
  out += ",\"connected_at_ms\":";
  json_out::uint(out, h.connected_at_ms);
  out += ",\"server_version\":";
  if (h.server_version) json_out::string(out, *h.server_version); else out += "null";
  out += ",\"net_type\":";
  if (h.net_type) json_out::string(out, dv::json::enum_text(*h.net_type)); else out += "null";
  out += ",\"tunnel\":";
  if (h.tunnel) {
    out += "{\"jump_host\":";
    json_out::string(out, h.tunnel->jump_host);
    out += ",\"jump_port\":";
    json_out::uint(out, h.tunnel->jump_port);
    out += ",\"local_port\":";
    json_out::uint(out, h.tunnel->local_port);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"proxy\":";
  if (h.proxy) {
    out += "{\"kind\":";
    json_out::string(out, dv::json::enum_text(h.proxy->kind));
    out += ",\"proxy_host\":";
    json_out::string(out, h.proxy->proxy_host);
    out += ",\"proxy_port\":";
    json_out::uint(out, h.proxy->proxy_port);
    out += ",\"local_port\":";
    json_out::uint(out, h.proxy->local_port);
    out += '}';
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

}  // namespace dv::db

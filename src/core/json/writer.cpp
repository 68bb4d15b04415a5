/*
 * Serializes Json to text; the strict forms return the library's exception, such as the one for
 * invalid UTF-8, as an error.
 */
#include "core/json/writer.h"

namespace dv::json {

namespace {

Expected<std::string> dump(const Json& value, int indent) {
  try {
    return value.dump(indent);
  } catch (const Json::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

}  // namespace

Expected<std::string> dump_pretty(const Json& value) { return dump(value, 2); }

Expected<std::string> dump_compact(const Json& value) { return dump(value, -1); }

// Invalid UTF-8 becomes U+FFFD, so it raises no error.
std::string dump_lenient(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace dv::json

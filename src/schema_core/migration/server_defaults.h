// What a MySQL-family server takes for what a design leaves unsaid, read
// from the server a plan is made against.
#pragma once

#include <map>
#include <string>

namespace dv::schema_core {

struct ServerDefaults {
  // Each character set's default collation, by the set's lower-case name.
  std::map<std::string, std::string> collations;
};

}  // namespace dv::schema_core

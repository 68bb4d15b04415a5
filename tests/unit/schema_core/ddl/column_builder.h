// A column of the given name and type, for the builder tests.
#pragma once

#include <string>
#include <utility>

#include "schema_core/model/model.h"

namespace dv::schema_core {

inline Column col(std::string name, std::string type, bool nullable) {
  Column c;
  c.name = std::move(name);
  c.data_type = std::move(type);
  c.nullable = nullable;
  return c;
}

}  // namespace dv::schema_core

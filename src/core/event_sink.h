// Where long jobs report progress: the studio sends to the page, the backup
// program prints lines, tests record.
#pragma once

#include <string_view>

#include "core/json/value.h"

namespace dv {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace dv

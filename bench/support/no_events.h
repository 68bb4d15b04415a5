// An event sink for the benches of long jobs: their progress events go nowhere.
#pragma once

#include "core/event_sink.h"

namespace dv::bench {

class NoEvents final : public dv::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

}  // namespace dv::bench

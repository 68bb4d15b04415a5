// Progress of long jobs, sent to the page as events.
#pragma once

#include "core/event_sink.h"
#include "platform/shell/invoke.h"

namespace dv::shell {

class AppEventSink final : public dv::EventSink {
 public:
  explicit AppEventSink(AppHandle& app) : app_(app) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    app_.emit(event, payload);
  }

 private:
  AppHandle& app_;
};

}  // namespace dv::shell

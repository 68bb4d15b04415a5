/*
 * Emits the closing "job-progress" event as an ordered JSON object, so the keys keep the order in
 * which they are set, and an absent message becomes an explicit null.
 */
#include "dbpack/job_end.h"

#include <nlohmann/json.hpp>

namespace dv::dbpack {

void emit_job_end(dv::EventSink& events, const std::string& job_id, std::string_view status,
                  const std::optional<std::string>& message) {
  nlohmann::ordered_json p = nlohmann::ordered_json::object();
  p["jobId"] = job_id;
  p["status"] = std::string(status);
  p["message"] = message ? nlohmann::ordered_json(*message) : nlohmann::ordered_json(nullptr);
  events.emit("job-progress", p);
}

}  // namespace dv::dbpack

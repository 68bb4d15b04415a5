// The last "job-progress" of a pack job, after it has left the registry:
// {jobId, status, message}, the message null when it completed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.h"

namespace dv::dbpack {

void emit_job_end(dv::EventSink& events, const std::string& job_id, std::string_view status,
                  const std::optional<std::string>& message);

}  // namespace dv::dbpack

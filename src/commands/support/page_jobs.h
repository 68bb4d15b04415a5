// A started job tied to the page socket it was started on: a page that goes
// (a reload between start and run) ends its jobs with it. A socket holds one
// wait however many jobs it starts, and a job that ends first is let go of,
// so what is kept for a page is its open jobs. A call with no socket (a
// POST) ties nothing: its jobs end by their runs, cancels or idle time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/jobs/started_jobs.h"
#include "platform/shell/caller_connection.h"

namespace dv::commands {

namespace detail {

// CANCEL runs once CALLER has closed, unless KEY is let go of first.
void watch_page(const std::shared_ptr<dv::shell::CallerConnection>& caller, const std::string& key,
                std::function<void()> cancel);
void let_go_of(const dv::shell::CallerConnection* caller, const std::string& key);

}  // namespace detail

template <class Work>
void end_with_caller(dv::jobs::StartedJobs<Work>& jobs, const std::string& id,
                     const std::shared_ptr<dv::shell::CallerConnection>& caller) {
  if (!caller) return;
  detail::watch_page(caller, id, [&jobs, id] { (void)jobs.cancel(id); });
  jobs.on_end(id, [page = caller.get(), id] { detail::let_go_of(page, id); });
}

}  // namespace dv::commands

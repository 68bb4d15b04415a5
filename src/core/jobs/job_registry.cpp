#include "core/jobs/job_registry.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace dv::jobs {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> flags;
};

// Created on first use and never torn down: a job task may still release its
// registration while the process exits.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

JobRegistration::JobRegistration(std::string id, std::shared_ptr<std::atomic<bool>> flag)
    : id_(std::move(id)), flag_(std::move(flag)) {}

JobRegistration::~JobRegistration() {
  if (!flag_) return;
  auto& r = registry();
  std::shared_ptr<std::atomic<bool>> released;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.flags.find(id_);
    if (it != r.flags.end()) {
      released = std::move(it->second);
      r.flags.erase(it);
    }
  }
}

JobRegistration register_job(std::string id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto& r = registry();
  std::shared_ptr<std::atomic<bool>> older;
  {
    std::lock_guard lock(r.mutex);
    auto& slot = r.flags[id];
    older = std::exchange(slot, flag);
  }
  return JobRegistration(std::move(id), std::move(flag));
}

bool cancel_registered_job(std::string_view id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.flags.find(std::string(id));
  if (it == r.flags.end()) return false;
  it->second->store(true, std::memory_order_release);
  return true;
}

bool is_job_registered(std::string_view id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.flags.contains(std::string(id));
}

}  // namespace dv::jobs

/*
 * Keeps one mutex-guarded map from job id to a shared atomic flag. register_job stores a fresh
 * flag and gives the JobRegistration a second share, so the job polls it without the lock while
 * cancel_registered_job finds it by id and sets it. finish, or else the destructor, takes the
 * entry out.
 */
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

namespace {

// Removes ID's entry, whatever flag it holds; the caller holds the lock.
std::shared_ptr<std::atomic<bool>> take_entry(Registry& r, const std::string& id) {
  auto it = r.flags.find(id);
  if (it == r.flags.end()) return nullptr;
  auto flag = std::move(it->second);
  r.flags.erase(it);
  return flag;
}

}  // namespace

JobRegistration::~JobRegistration() {
  // A moved-from registration has a null flag and must leave the entry to its new owner.
  if (!flag_ || finished_) return;
  auto& r = registry();
  std::shared_ptr<std::atomic<bool>> released;
  {
    std::lock_guard lock(r.mutex);
    released = take_entry(r, id_);
  }
}

bool JobRegistration::finish() {
  if (!flag_) return false;
  auto& r = registry();
  // Declared before the lock, so the map's share is dropped after the mutex is released.
  std::shared_ptr<std::atomic<bool>> released;
  std::lock_guard lock(r.mutex);
  if (!finished_) released = take_entry(r, id_);
  finished_ = true;
  // Read under the mutex that cancel_registered_job holds while storing, so no cancel falls
  // between removal and answer.
  return !flag_->load(std::memory_order_acquire);
}

JobRegistration register_job(std::string id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto& r = registry();
  std::shared_ptr<std::atomic<bool>> older;
  {
    std::lock_guard lock(r.mutex);
    auto& slot = r.flags[id];
    // The job that held the replaced flag keeps its own share.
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

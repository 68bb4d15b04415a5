// The jobs a page started and finishes or cancels by id in later calls: an
// export fed in parts, a dump written to its file.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "db/session_id.h"

namespace dv::commands {

template <class Job>
class OpenJobs {
 public:
  std::string add(std::shared_ptr<Job> job) {
    std::string id = dv::db::new_uuid_v4();
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.emplace(id, std::move(job));
    return id;
  }
  std::shared_ptr<Job> find(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
  }
  std::shared_ptr<Job> take(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return nullptr;
    auto job = std::move(it->second);
    jobs_.erase(it);
    return job;
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs_;
};

}  // namespace dv::commands

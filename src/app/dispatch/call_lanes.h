// Runs calls on the worker pool, one lane at a time: the calls given under
// one lane run one after another in the order they came, those of other
// lanes beside them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/runtime.h"

namespace dv::app {

class CallLanes {
 public:
  explicit CallLanes(Runtime& runtime) : runtime_(runtime) {}
  // Waits for the lanes still being drained: a drain touches the lanes
  // once more after its last task, which may already have been awaited.
  ~CallLanes();
  CallLanes(const CallLanes&) = delete;
  CallLanes& operator=(const CallLanes&) = delete;

  // Runs TASK on a worker after every task given before it under LANE, or
  // at once when LANE is empty. TASK must not throw.
  void run(const std::string& lane, UniqueTask task);

 private:
  void drain(const std::string& lane);

  Runtime& runtime_;
  std::mutex mutex_;
  std::condition_variable drained_;
  // A lane is here while a worker drains it.
  std::unordered_map<std::string, std::deque<UniqueTask>> waiting_;
};

}  // namespace dv::app

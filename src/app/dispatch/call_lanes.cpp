/*
 * Queues tasks by lane name and drains each lane on one worker. A lane's map entry doubles as its
 * busy mark: the call that creates it spawns the drain, and later calls only append. The drain
 * runs tasks outside the lock, but finds the queue empty and erases the entry under one hold, so
 * no task is left behind.
 */
#include "app/dispatch/call_lanes.h"

#include <utility>

namespace dv::app {

CallLanes::~CallLanes() {
  std::unique_lock hold(mutex_);
  drained_.wait(hold, [&] { return waiting_.empty(); });
}

void CallLanes::run(const std::string& lane, UniqueTask task) {
  if (lane.empty()) {
    runtime_.spawn(std::move(task));
    return;
  }
  bool idle = false;
  {
    std::lock_guard hold(mutex_);
    auto [it, fresh] = waiting_.try_emplace(lane);
    it->second.push_back(std::move(task));
    idle = fresh;
  }
  if (idle) runtime_.spawn([this, lane] { drain(lane); });
}

void CallLanes::drain(const std::string& lane) {
  for (;;) {
    UniqueTask next;
    {
      std::lock_guard hold(mutex_);
      auto it = waiting_.find(lane);
      if (it->second.empty()) {
        waiting_.erase(it);
        if (waiting_.empty()) drained_.notify_all();
        return;
      }
      next = std::move(it->second.front());
      it->second.pop_front();
    }
    next();
  }
}

}  // namespace dv::app

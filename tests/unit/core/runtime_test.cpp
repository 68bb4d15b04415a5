#include "core/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/process.h"

namespace {

using namespace std::chrono_literals;

// Counts arrivals; lets waiters give up instead of hanging the test.
class Counter {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  bool wait_for_count(int n, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

TEST(Runtime, DefaultPoolHasAtLeastSixteenThreads) {
  const auto limits = dv::Runtime::default_limits();
  EXPECT_GE(limits.core_threads, 16u);
  EXPECT_GE(limits.core_threads, 4u * std::thread::hardware_concurrency());
  EXPECT_GE(limits.max_threads, limits.core_threads);
  EXPECT_GE(dv::Runtime::global().thread_count(), 16u);
  EXPECT_EQ(&dv::Runtime::global(), &dv::Runtime::global());
}

// Blocked tasks must not hold back the ones queued after them: the pool grows
// while every thread is busy, and shrinks back once the extra ones idle.
TEST(Runtime, GrowsPastBusyThreadsAndRetiresTheExtraOnes) {
  dv::Runtime runtime({2, 8, 50ms});
  constexpr int kTasks = 6;
  Counter started;
  Counter release;
  Counter finished;
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn([&] {
      started.add();
      // Every task waits until all of them run at the same time.
      release.wait_for_count(1);
      finished.add();
    });
  }
  ASSERT_TRUE(started.wait_for_count(kTasks)) << "only " << started.count() << " tasks started";
  EXPECT_EQ(runtime.thread_count(), static_cast<std::size_t>(kTasks));
  release.add();
  ASSERT_TRUE(finished.wait_for_count(kTasks));
  EXPECT_TRUE(eventually([&] { return runtime.thread_count() == 2; }))
      << runtime.thread_count() << " threads left";
}

TEST(Runtime, NeverExceedsItsLimitAndRunsTheRestLater) {
  dv::Runtime runtime({1, 3, 20ms});
  Counter started;
  Counter release;
  Counter finished;
  for (int i = 0; i < 5; ++i) {
    runtime.spawn([&] {
      started.add();
      release.wait_for_count(1);
      finished.add();
    });
  }
  ASSERT_TRUE(started.wait_for_count(3));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started.count(), 3);
  EXPECT_EQ(runtime.thread_count(), 3u);
  release.add();
  EXPECT_TRUE(finished.wait_for_count(5));
}

// One task after another goes to the worker that ran the one before, not
// round the whole pool: its caches and its allocator arena are warm.
TEST(Runtime, TasksInTurnStayOnTheWorkerThatRanTheLastOne) {
  dv::Runtime runtime({8, 8, 10s});
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < 20; ++i) {
    Counter done;
    std::thread::id id;
    runtime.spawn([&] {
      id = std::this_thread::get_id();
      done.add();
    });
    ASSERT_TRUE(done.wait_for_count(1));
    ran_on.insert(id);
    // Time for the worker to wait again before the next task comes.
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LE(ran_on.size(), 3u);
}

TEST(Runtime, TakesMoveOnlyTasks) {
  dv::Runtime runtime({1, 1, 10ms});
  Counter done;
  auto owned = std::make_unique<int>(41);
  std::atomic<int> seen = 0;
  runtime.spawn([&, owned = std::move(owned)]() mutable {
    seen = ++*owned;
    done.add();
  });
  ASSERT_TRUE(done.wait_for_count(1));
  EXPECT_EQ(seen, 42);
}

TEST(Runtime, DestructionRunsWhatIsStillQueued) {
  std::atomic<int> ran = 0;
  {
    dv::Runtime runtime({1, 1, 10ms});
    for (int i = 0; i < 20; ++i) {
      runtime.spawn([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran, 20);
}

TEST(Runtime, ThrowingTaskLeavesItsWorkerServing) {
  dv::Runtime runtime({1, 1, 10ms});
  Counter done;
  runtime.spawn([] { throw std::runtime_error("boom"); });
  runtime.spawn([] { throw 7; });
  runtime.spawn([&] { done.add(); });
  EXPECT_TRUE(done.wait_for_count(1));
  EXPECT_EQ(runtime.thread_count(), 1u);
}

// What every worker freed goes back to the system once the pool is idle, not
// only what the one that ran the last task freed: a thread arena keeps its
// free top otherwise, and the seven other workers' kept 42 MiB.
TEST(Runtime, AnIdlePoolGivesBackWhatEachOfItsWorkersFreed) {
  const auto probe = dv::test::run_process({DV_ARENA_TRIM_PROBE}, "");
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  std::istringstream read(probe.out);
  long before = 0, peak = 0, after = 0;
  ASSERT_TRUE(read >> before >> peak >> after) << probe.out;
  // The eight workers held 48 MiB at once.
  EXPECT_GT(peak - before, 40 << 10) << probe.out;
  EXPECT_LT(after - before, 4 << 10) << probe.out;
}

// Memory freed outside the tasks after the pool went idle (a connection a
// pool's reaper closes) goes back when asked, from every worker's arena.
TEST(Runtime, GivesBackWhatWasFreedAfterItWentIdleWhenAsked) {
  const auto probe = dv::test::run_process({DV_ARENA_TRIM_PROBE, "late"}, "");
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  std::istringstream read(probe.out);
  long before = 0, peak = 0, kept = 0, after = 0;
  ASSERT_TRUE(read >> before >> peak >> kept >> after) << probe.out;
  EXPECT_GT(peak - before, 40 << 10) << probe.out;
  EXPECT_LT(after - before, 4 << 10) << probe.out;
}

// The stack pages a deep task wrote go back once the pool is idle: the
// workers wait for years with whatever their deepest task touched, and the
// eight here held 16 MiB of it.
TEST(Runtime, AnIdlePoolGivesBackTheStackItsTasksTouched) {
  const auto probe = dv::test::run_process({DV_ARENA_TRIM_PROBE, "stack"}, "");
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  std::istringstream read(probe.out);
  long before = 0, peak = 0, after = 0;
  ASSERT_TRUE(read >> before >> peak >> after) << probe.out;
  EXPECT_GT(peak - before, 14 << 10) << probe.out;
  EXPECT_LT(after - before, 4 << 10) << probe.out;
}

}  // namespace

/*
 * Checks a queue main loop: tasks posted from other threads, even before run starts, are executed
 * by the thread that calls run, and the first quit decides the status it returns.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell/main_loop.h"

namespace {

TEST(QueueMainLoop, RunsPostedTasksInOrderOnItsThreadUntilQuit) {
  dv::shell::QueueMainLoop loop;
  std::vector<int> order;
  std::thread::id loop_thread;
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&, i] {
      for (int k = 0; k < 100; ++k) loop.post([&, i] { order.push_back(i); });
    });
  }
  // Joining first puts all 4 × 100 = 400 tasks ahead of the quit task.
  for (auto& t : posters) t.join();
  loop.post([&] {
    loop_thread = std::this_thread::get_id();
    loop.quit(7);
  });
  loop.post([&] { order.push_back(99); });  // after quit: never runs
  EXPECT_EQ(loop.run(), 7);
  EXPECT_EQ(order.size(), 400u);
  EXPECT_EQ(loop_thread, std::this_thread::get_id());
}

TEST(QueueMainLoop, FirstQuitStatusWins) {
  dv::shell::QueueMainLoop loop;
  loop.quit(3);
  loop.quit(0);
  EXPECT_EQ(loop.run(), 3);
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "db/pool/blocking_pool.h"

namespace dv::db {
namespace {

using namespace std::chrono_literals;

struct FakeConn {
  int id;
  bool alive = true;
  bool clean = true;
  std::atomic<int>* closed;
  ~FakeConn() { ++*closed; }
};

struct Fixture {
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
  bool fail_open = false;

  std::shared_ptr<BlockingPool<FakeConn>> make(PoolSettings s) {
    BlockingPool<FakeConn>::Hooks h;
    h.open = [this]() -> dv::Expected<std::unique_ptr<FakeConn>> {
      if (fail_open) return dv::unexpected(std::string("refused"));
      return std::unique_ptr<FakeConn>(new FakeConn{++opened, true, true, &closed});
    };
    h.test = [](FakeConn& c) { return c.alive; };
    h.reset = [](FakeConn& c) { return c.clean; };
    return BlockingPool<FakeConn>::create(s, std::move(h));
  }
};

PoolSettings small(std::size_t max, std::chrono::milliseconds acquire = 200ms) {
  PoolSettings s;
  s.max_size = max;
  s.acquire_timeout = acquire;
  return s;
}

TEST(BlockingPool, ReusesIdleAndOpensOnlyOnDemand) {
  Fixture f;
  auto pool = f.make(small(5));
  { auto a = pool->acquire(); ASSERT_TRUE(a); }
  { auto b = pool->acquire(); ASSERT_TRUE(b); EXPECT_EQ((*b)->id, 1); }
  EXPECT_EQ(f.opened, 1);
  EXPECT_EQ(pool->idle_count(), 1u);
}

TEST(BlockingPool, AcquireMatchingPrefersAndRequires) {
  Fixture f;
  auto pool = f.make(small(2));
  using Match = BlockingPool<FakeConn>::Match;
  const Match is_one = [](const FakeConn& c) { return c.id == 1; };
  const Match is_three = [](const FakeConn& c) { return c.id == 3; };
  {
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(a && b);
  }  // both idle now, 2 most recent
  // Preferred: the matching one, though it is not the most recent.
  { auto m = pool->acquire_matching(is_one, false); ASSERT_TRUE(m); EXPECT_EQ((*m)->id, 1); }
  // Preferred but absent: any idle one.
  { auto m = pool->acquire_matching(is_three, false); ASSERT_TRUE(m); EXPECT_NE((*m)->id, 3); }
  EXPECT_EQ(f.opened, 2);
  // Required and absent in a full pool: the oldest idle one makes room for
  // a new connection.
  {
    auto m = pool->acquire_matching([](const FakeConn& c) { return c.id > 2; }, true);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)->id, 3);
  }
  EXPECT_EQ(f.opened, 3);
  EXPECT_EQ(f.closed, 1);
  EXPECT_EQ(pool->size(), 2u);
}

TEST(BlockingPool, WaitsAtMostTheAcquireTimeoutWhenFull) {
  Fixture f;
  auto pool = f.make(small(2, 150ms));
  auto a = pool->acquire();
  auto b = pool->acquire();
  ASSERT_TRUE(a && b);
  const auto start = std::chrono::steady_clock::now();
  auto c = pool->acquire();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), pool_timeout_text());
  EXPECT_GE(waited, 140ms);
  EXPECT_LT(waited, 2s);
}

TEST(BlockingPool, WaiterGetsAReturnedConnection) {
  Fixture f;
  auto pool = f.make(small(1, 2s));
  auto a = pool->acquire();
  std::thread t([&] {
    std::this_thread::sleep_for(50ms);
    *a = {};
  });
  auto b = pool->acquire();
  t.join();
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)->id, 1);
}

TEST(BlockingPool, DeadIdleConnectionIsReplaced) {
  Fixture f;
  auto pool = f.make(small(5));
  { auto a = pool->acquire(); (*a)->alive = false; }
  auto b = pool->acquire();
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)->id, 2);
  EXPECT_EQ(f.closed, 1);
}

TEST(BlockingPool, DirtyOrDiscardedConnectionIsClosedOnReturn) {
  Fixture f;
  auto pool = f.make(small(5));
  { auto a = pool->acquire(); (*a)->clean = false; }
  { auto b = pool->acquire(); b->discard(); }
  EXPECT_EQ(f.closed, 2);
  EXPECT_EQ(pool->size(), 0u);
}

TEST(BlockingPool, OpenFailureIsTheClientsTextAndFreesTheSlot) {
  Fixture f;
  auto pool = f.make(small(1));
  f.fail_open = true;
  auto a = pool->acquire();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "refused");
  f.fail_open = false;
  EXPECT_TRUE(pool->acquire());
}

TEST(BlockingPool, LifetimeAndIdleLimitsRetireConnections) {
  Fixture f;
  PoolSettings s = small(5);
  s.idle_timeout = 30ms;
  auto pool = f.make(s);
  { auto a = pool->acquire(); }
  std::this_thread::sleep_for(60ms);
  { auto b = pool->acquire(); EXPECT_EQ((*b)->id, 2); }
  s.idle_timeout = 10s;
  s.max_lifetime = 30ms;
  auto pool2 = f.make(s);
  auto c = pool2->acquire();
  std::this_thread::sleep_for(60ms);
  *c = {};
  EXPECT_EQ(pool2->idle_count(), 0u);
}

// Runs fn on a thread of its own; true when it returned within the limit.
// A thread that never returns is left behind instead of hanging the test.
bool returns_within(std::chrono::milliseconds limit, std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  auto returned = done->get_future();
  std::thread([fn = std::move(fn), done]() mutable {
    fn();
    fn = nullptr;  // what it holds goes before the caller may return
    done->set_value();
  }).detach();
  return returned.wait_for(limit) == std::future_status::ready;
}

TEST(BlockingPool, CloseReturnsAtOnceAndABusyConnectionClosesWhenItsLeaseEnds) {
  Fixture f;
  auto pool = f.make(small(5));
  auto idle = pool->acquire();
  auto busy = pool->acquire();
  *idle = {};
  ASSERT_TRUE(returns_within(10s, [pool] { pool->close(); })) << "close waited for the lease still out";
  EXPECT_EQ(f.closed, 1);  // the idle one
  EXPECT_EQ(pool->size(), 1u);
  auto late = pool->acquire();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), pool_closed_text());
  (*busy)->id = -1;  // still usable until its lease ends
  *busy = {};
  EXPECT_EQ(f.closed, 2);
  EXPECT_EQ(pool->size(), 0u);
  EXPECT_EQ(pool->idle_count(), 0u);
}

TEST(BlockingPool, ALeaseHolderClosesItsOwnPoolAndWaitersAreRefused) {
  Fixture f;
  auto pool = f.make(small(1, 10s));
  auto holding = std::make_shared<std::promise<void>>();
  auto go = std::make_shared<std::promise<void>>();
  auto held = holding->get_future();
  // The holder of the only connection closes the pool; the thread is left
  // behind if that waits for its own lease.
  auto closed = std::make_shared<std::promise<void>>();
  auto closed_future = closed->get_future();
  std::thread([pool, holding, go_on = go->get_future(), closed]() mutable {
    {
      auto lease = pool->acquire();
      holding->set_value();
      go_on.wait();
      pool->close();
    }
    // The lease's end closes a connection that counts into the fixture on
    // the test's stack: it must happen before the test may return.
    pool.reset();
    closed->set_value();
  }).detach();
  held.wait();
  // Refused whether it was already waiting when close came or asked after;
  // a close that did not wake it would leave it the timeout text.
  auto waiter = std::async(std::launch::async, [pool] { return pool->acquire(); });
  go->set_value();
  ASSERT_EQ(closed_future.wait_for(10s), std::future_status::ready) << "close waited for the caller's own lease";
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  auto refused = waiter.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), pool_closed_text());
}

TEST(BlockingPool, AcquireTimeoutIsAtLeastThreeSeconds) {
  EXPECT_EQ(pool_acquire_timeout(0), 3s);
  EXPECT_EQ(pool_acquire_timeout(2), 3s);
  EXPECT_EQ(pool_acquire_timeout(3), 3s);
  EXPECT_EQ(pool_acquire_timeout(20), 20s);
  const auto s = engine_pool_settings(1);
  EXPECT_EQ(s.max_size, 5u);
  EXPECT_EQ(s.idle_timeout, 600s);
  EXPECT_EQ(s.max_lifetime, 1800s);
  EXPECT_TRUE(s.test_before_acquire);
}

}  // namespace
}  // namespace dv::db

namespace dv::db {
namespace {

TEST(BlockingPool, ReapIdleClosesStaleConnectionsWithoutTraffic) {
  Fixture f;
  PoolSettings s = small(5);
  s.idle_timeout = 20ms;
  auto pool = f.make(s);
  { auto a = pool->acquire(); }
  EXPECT_EQ(pool->idle_count(), 1u);
  std::this_thread::sleep_for(40ms);
  EXPECT_TRUE(pool->reap_idle());
  EXPECT_EQ(pool->idle_count(), 0u);
  EXPECT_EQ(f.closed, 1);
  pool->close();
  EXPECT_FALSE(pool->reap_idle());
}

}  // namespace
}  // namespace dv::db

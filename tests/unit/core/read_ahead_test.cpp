#include "core/read_ahead.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ReadAhead, ItemsComeInOrderAndTheMakerWaitsAtTheDepth) {
  std::atomic<int> made{0};
  dv::ReadAhead<int> items(2, [&](dv::ReadAhead<int>::Hands& hands) {
    for (int i = 1; i <= 50; ++i) {
      if (!hands.put(int{i})) return;
      made.store(i);
    }
  });
  auto first = items.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1);
  // One taken, two waiting and the fourth in the maker's hand, not yet
  // put, however long it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(made.load(), 3);
  std::vector<int> rest;
  while (auto i = items.take()) rest.push_back(*i);
  ASSERT_EQ(rest.size(), 49u);
  for (std::size_t k = 0; k < rest.size(); ++k) EXPECT_EQ(rest[k], static_cast<int>(k) + 2);
  EXPECT_FALSE(items.take());
}

TEST(ReadAhead, ATakerThatLeavesEarlyStopsAMakerWaitingToPut) {
  std::atomic<bool> refused{false};
  {
    dv::ReadAhead<std::string> items(1, [&](dv::ReadAhead<std::string>::Hands& hands) {
      while (hands.put("row")) {
      }
      refused.store(true);
    });
    ASSERT_TRUE(items.take());
  }  // would hang here if the maker were left waiting
  EXPECT_TRUE(refused.load());
}

TEST(ReadAhead, WhatTheMakerThrowsComesAfterItsItems) {
  dv::ReadAhead<int> items(4, [](dv::ReadAhead<int>::Hands& hands) {
    (void)hands.put(7);
    (void)hands.put(8);
    throw std::runtime_error("disk gone");
  });
  EXPECT_EQ(items.take().value_or(0), 7);
  EXPECT_EQ(items.take().value_or(0), 8);
  try {
    (void)items.take();
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk gone");
  }
}

// A batch given back is filled again by the maker, its memory kept.
TEST(ReadAhead, AGivenBackItemIsTheMakersNextSpare) {
  dv::ReadAhead<std::vector<int>> items(1, [](dv::ReadAhead<std::vector<int>>::Hands& hands) {
    for (int round = 0; round < 3; ++round) {
      std::vector<int> batch;
      // The taker gives each back before asking for the next.
      for (int tries = 0; tries < 500 && round > 0; ++tries) {
        if (auto spare = hands.spare()) {
          batch = std::move(*spare);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      const bool reused = batch.capacity() >= 1000;
      batch.assign(1000, reused ? 1 : 0);
      if (!hands.put(std::move(batch))) return;
    }
  });
  std::vector<int> seen;
  while (auto batch = items.take()) {
    seen.push_back(batch->front());
    items.give_back(std::move(*batch));
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1}));
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <string>

#include "core/jobs/job_registry.h"

namespace dv::jobs {
namespace {

TEST(JobRegistry, CancelReachesOnlyARegisteredJobAndEndsWithIt) {
  EXPECT_FALSE(cancel_registered_job("never-registered"));
  EXPECT_FALSE(cancel_registered_job(""));
  {
    JobRegistration job = register_job("job-a");
    EXPECT_TRUE(is_job_registered("job-a"));
    EXPECT_FALSE(job.cancelled());
    EXPECT_TRUE(cancel_registered_job("job-a"));
    EXPECT_TRUE(cancel_registered_job("job-a"));  // twice: still found, still set
    EXPECT_TRUE(job.cancelled());
    // A moved registration releases nothing; its new owner does.
    JobRegistration moved = std::move(job);
    EXPECT_TRUE(is_job_registered("job-a"));
    EXPECT_TRUE(moved.cancelled());
  }
  EXPECT_FALSE(is_job_registered("job-a"));
  EXPECT_FALSE(cancel_registered_job("job-a"));
}

TEST(JobRegistry, ASecondRegistrationOfAnIdTakesOverTheEntry) {
  std::optional<JobRegistration> first(register_job("same"));
  JobRegistration second = register_job("same");
  EXPECT_TRUE(cancel_registered_job("same"));
  EXPECT_FALSE(first->cancelled());
  EXPECT_TRUE(second.cancelled());
  // Releasing either removes the one entry.
  first.reset();
  EXPECT_FALSE(cancel_registered_job("same"));
}

TEST(JobRegistry, ADroppedTaskLeavesNoEntry) {
  {
    auto task = [reg = register_job("dropped")]() { (void)reg.cancelled(); };
    EXPECT_TRUE(is_job_registered("dropped"));
  }
  EXPECT_FALSE(is_job_registered("dropped"));
}

TEST(JobRegistry, FinishingAndCancellingDecideWhoCameFirst) {
  {  // a cancel first: the job must report it
    JobRegistration job = register_job("cancelled-first");
    EXPECT_TRUE(cancel_registered_job("cancelled-first"));
    EXPECT_FALSE(job.finish());
    EXPECT_FALSE(cancel_registered_job("cancelled-first"));
  }
  {  // finished first: the cancel is refused and the flag stays clear
    JobRegistration job = register_job("finished-first");
    EXPECT_TRUE(job.finish());
    EXPECT_FALSE(cancel_registered_job("finished-first"));
    EXPECT_FALSE(job.cancelled());
  }
  {  // a finished job's release leaves a newer registration of its id alone
    std::optional<JobRegistration> old(register_job("reused"));
    EXPECT_TRUE(old->finish());
    JobRegistration newer = register_job("reused");
    old.reset();
    EXPECT_TRUE(cancel_registered_job("reused"));
  }
}

// A cancel racing the job's end: exactly one of them wins, every time.
TEST(JobRegistry, ACancelRacingTheEndIsEitherTakenOrRefused) {
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "race-" + std::to_string(i);
    JobRegistration job = register_job(id);
    std::atomic<bool> go{false};
    bool answered = false;
    std::thread canceller([&] {
      while (!go.load()) {
      }
      answered = cancel_registered_job(id);
    });
    go = true;
    const bool finished = job.finish();
    canceller.join();
    ASSERT_NE(answered, finished) << "trial " << i;
  }
}

}  // namespace
}  // namespace dv::jobs

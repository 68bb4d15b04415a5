#include <gtest/gtest.h>

#include <optional>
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

}  // namespace
}  // namespace dv::jobs

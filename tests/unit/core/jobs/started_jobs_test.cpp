// Jobs started in one call and run in later ones: each run takes the job
// alone, a job ends once (its work dropped, its id out of the registry), the
// bound holds across kinds and across starts at once, and a job nobody runs
// ends by itself after its idle time.
#include "core/jobs/started_jobs.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace dv::jobs {
namespace {

using namespace std::chrono_literals;

// Counts its own end, as a file's writer removes its temporary file.
struct Work {
  explicit Work(std::atomic<int>& d) : dropped(d) {}
  ~Work() { ++dropped; }
  std::atomic<int>& dropped;
};

using Started = dv::Expected<std::unique_ptr<Work>, dv::ErrorText>;

// Puts the process-wide limits back after each test.
class StartedJobsTest : public ::testing::Test {
 protected:
  void TearDown() override { set_started_limits(kept_); }
  std::string start(StartedJobs<Work>& jobs, const std::string& id) {
    auto started = jobs.start(id, [&]() -> Started { return std::make_unique<Work>(dropped_); });
    EXPECT_TRUE(started) << (started ? std::string() : std::string(started.error()));
    return id;
  }
  std::atomic<int> dropped_{0};

 private:
  StartedLimits kept_ = started_limits();
};

StartedJobs<Work>& dumps() {
  static StartedJobs<Work> jobs("Döküm işi");
  return jobs;
}

StartedJobs<Work>& exports() {
  static StartedJobs<Work> jobs("Dışa aktarma işi");
  return jobs;
}

// Every way a job can be asked to run that is not its one turn.
TEST_F(StartedJobsTest, ARunThatIsNotTheJobsTurnIsRefused) {
  struct Case {
    const char* what;
    void (*before)(const std::string& id, std::optional<JobRun<Work>>& held);
    std::string refusal;  // after "Döküm işi "
    int dropped;          // works ended by the time the take is refused
  };
  const Case cases[] = {
      {"never started", [](const std::string&, std::optional<JobRun<Work>>&) {}, "bulunamadı", 0},
      {"running", [](const std::string& id, std::optional<JobRun<Work>>& held) { held.emplace(*dumps().take(id)); },
       "zaten çalışıyor", 0},
      {"ended", [](const std::string& id, std::optional<JobRun<Work>>&) { (void)dumps().take(id); }, "bulunamadı", 1},
      {"cancelled while waiting", [](const std::string& id, std::optional<JobRun<Work>>&) { EXPECT_TRUE(dumps().cancel(id)); },
       "bulunamadı", 1},
      {"cancelled through the registry", [](const std::string& id, std::optional<JobRun<Work>>&) {
         EXPECT_TRUE(cancel_registered_job(id));
       },
       "durduruldu", 1},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dropped_ = 0;
    const std::string id = "turn-" + std::to_string(i++);
    if (std::string(c.what) != "never started") start(dumps(), id);
    std::optional<JobRun<Work>> held;
    c.before(id, held);
    const auto again = dumps().take(id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Döküm işi " + c.refusal + ": " + id);
    EXPECT_EQ(dropped_, c.dropped);
    held.reset();
    EXPECT_FALSE(is_job_registered(id));
    EXPECT_FALSE(dumps().cancel(id)) << "the job is over";
  }
  // An id of another kind is none of this kind's.
  const std::string id = start(dumps(), "turn-kind");
  EXPECT_EQ(exports().take(id).error(), "Dışa aktarma işi bulunamadı: " + id);
  EXPECT_FALSE(exports().cancel(id));
  EXPECT_TRUE(dumps().take(id));
  EXPECT_EQ(started_job_count(), 0u);
}

// A kept run gives the job back for its next part; the cancel of a running
// job reaches its run, which ends it; the end is heard once.
TEST_F(StartedJobsTest, AKeptJobRunsAgainAndACancelReachesItsRun) {
  const std::string id = start(dumps(), "parts");
  int ends = 0;
  dumps().on_end(id, [&] { ++ends; });
  for (int part = 0; part < 3; ++part) {
    auto run = dumps().take(id);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->cancelled());
    run->keep();
  }
  {
    auto run = dumps().take(id);
    ASSERT_TRUE(run);
    EXPECT_TRUE(dumps().cancel(id));
    EXPECT_TRUE(run->cancelled());
    EXPECT_EQ(dropped_, 0) << "the running work is the run's until it ends";
  }
  EXPECT_EQ(dropped_, 1);
  EXPECT_EQ(ends, 1);
  bool heard = false;
  dumps().on_end(id, [&] { heard = true; });
  EXPECT_TRUE(heard) << "an ended job is heard at once";
}

// The bound counts every kind, refuses before the work is made, and frees a
// place as a job ends or its work fails to open.
TEST_F(StartedJobsTest, TheBoundIsNamedAndFreedAsJobsEnd) {
  set_started_limits({.open = 3, .idle = std::chrono::minutes(10)});
  start(dumps(), "b1");
  start(exports(), "b2");
  auto failing = dumps().start("b-fails", []() -> Started { return dv::unexpected(dv::ErrorText("açılamadı")); });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error(), "açılamadı");
  start(dumps(), "b3");
  bool opened = false;
  auto refused = exports().start("b4", [&]() -> Started {
    opened = true;
    return std::make_unique<Work>(dropped_);
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "En çok 3 başlatılmış iş aynı anda açık olabilir; önce birini çalıştırın ya da durdurun");
  EXPECT_FALSE(opened);
  EXPECT_TRUE(exports().cancel("b2"));
  start(exports(), "b4");
  for (const char* id : {"b1", "b3"}) EXPECT_TRUE(dumps().cancel(id));
  EXPECT_TRUE(exports().cancel("b4"));
  EXPECT_EQ(started_job_count(), 0u);
}

// Starts from many threads at once never open more than the bound.
TEST_F(StartedJobsTest, StartsAtOnceStayWithinTheBound) {
  set_started_limits({.open = 8, .idle = std::chrono::minutes(10)});
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        (void)dumps().start("many-" + std::to_string(t) + "-" + std::to_string(i), [&]() -> Started {
          ++opened;
          return std::make_unique<Work>(dropped_);
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened, 8);
  EXPECT_EQ(started_job_count(), 8u);
  for (int t = 0; t < 16; ++t)
    for (int i = 0; i < 4; ++i) (void)dumps().cancel("many-" + std::to_string(t) + "-" + std::to_string(i));
  EXPECT_EQ(dropped_, 8);
}

// A job that waits past its idle time ends by itself, also after a kept
// part; a running one never does.
TEST_F(StartedJobsTest, AJobNobodyRunsEndsAfterItsIdleTime) {
  set_started_limits({.open = 64, .idle = 200ms});
  const std::string waits = start(dumps(), "idle-waits");
  const std::string kept = start(dumps(), "idle-kept");
  const std::string runs = start(dumps(), "idle-runs");
  std::atomic<int> ends{0};
  dumps().on_end(waits, [&] { ++ends; });
  dumps().on_end(kept, [&] { ++ends; });
  dumps().take(kept)->keep();
  auto running = dumps().take(runs);
  ASSERT_TRUE(running);
  for (int i = 0; i < 300 && ends < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(dropped_, 2);
  for (const auto& id : {waits, kept}) {
    EXPECT_EQ(dumps().take(id).error(), "Döküm işi bulunamadı: " + id);
    EXPECT_FALSE(is_job_registered(id));
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(running->cancelled());
  EXPECT_TRUE(is_job_registered(runs)) << "a running job has no idle time";
}

// Two runs of one job at once, many times: one takes it, the other is told
// it runs already or is over; the work ends once.
TEST_F(StartedJobsTest, TwoRunsAtOnceOfOneJobTakeItOnce) {
  for (int trial = 0; trial < 500; ++trial) {
    dropped_ = 0;
    const std::string id = start(dumps(), "race-" + std::to_string(trial));
    std::atomic<bool> go{false};
    std::atomic<int> took{0};
    std::vector<std::string> refusals(2);
    auto runner = [&](int n) {
      while (!go.load()) {
      }
      auto run = dumps().take(id);
      if (run) ++took;
      else refusals[static_cast<std::size_t>(n)] = run.error();
    };
    std::thread a(runner, 0), b(runner, 1);
    go = true;
    a.join();
    b.join();
    ASSERT_EQ(took, 1) << "trial " << trial;
    const std::string& refused = refusals[0].empty() ? refusals[1] : refusals[0];
    EXPECT_TRUE(refused == "Döküm işi zaten çalışıyor: " + id || refused == "Döküm işi bulunamadı: " + id) << refused;
    ASSERT_EQ(dropped_, 1) << "trial " << trial;
  }
}

}  // namespace
}  // namespace dv::jobs

#include "core/jobs/started_jobs.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace dv::jobs {
namespace {

using Clock = std::chrono::steady_clock;
using detail::StartedEntry;

struct Table {
  std::mutex mutex;
  std::condition_variable changed;
  StartedLimits limits;
  std::map<std::string, std::shared_ptr<StartedEntry>, std::less<>> open;
  bool reaping = false;
};

// Created on first use and never torn down, like the registry: the reaper
// thread may still look at it while the process exits.
Table& table() {
  static auto* t = new Table;
  return *t;
}

// What an ending job leaves behind goes here, outside the lock: dropping a
// file's writer removes its temporary file, and the callbacks may call in
// again.
struct Ended {
  std::shared_ptr<void> work;
  std::optional<JobRegistration> job;
  std::vector<std::function<void()>> on_end;
};

// Takes ENTRY out of the table; the caller holds the lock. ENTRY is held
// here: the table's share may be its last.
Ended unlink_locked(Table& t, std::shared_ptr<StartedEntry> entry) {
  if (const auto it = t.open.find(entry->id); it != t.open.end() && it->second == entry) t.open.erase(it);
  Ended out{std::move(entry->work), std::move(entry->job), std::move(entry->on_end)};
  entry->job.reset();
  entry->on_end.clear();
  return out;
}

void finish(Ended ended) {
  ended.work.reset();
  ended.job.reset();
  for (auto& f : ended.on_end) f();
}

bool idle_over(const StartedEntry& e, const StartedLimits& limits, Clock::time_point now) {
  return e.work && !e.running && now - e.idle_since >= limits.idle;
}

// Ends the jobs that waited out their idle time, then sleeps until the next
// one would.
[[noreturn]] void reap() {
  Table& t = table();
  std::unique_lock lock(t.mutex);
  for (;;) {
    const auto now = Clock::now();
    std::vector<Ended> over;
    std::optional<Clock::time_point> next;
    for (auto it = t.open.begin(); it != t.open.end();) {
      const std::shared_ptr<StartedEntry> entry = (it++)->second;
      const StartedEntry& e = *entry;
      if (idle_over(e, t.limits, now)) {
        over.push_back(unlink_locked(t, entry));
      } else if (e.work && !e.running) {
        const auto due = e.idle_since + t.limits.idle;
        if (!next || due < *next) next = due;
      }
    }
    if (!over.empty()) {
      lock.unlock();
      for (auto& e : over) finish(std::move(e));
      lock.lock();
      continue;
    }
    if (next) t.changed.wait_until(lock, *next);
    else t.changed.wait(lock);
  }
}

// The caller holds the lock.
void wake_reaper_locked(Table& t) {
  if (!t.reaping) {
    // Without a thread now (the system is short of them), the next start
    // tries again; the jobs still end by their runs and cancels.
    try {
      std::thread(reap).detach();
      t.reaping = true;
    } catch (const std::system_error&) {
    }
  }
  t.changed.notify_all();
}

std::shared_ptr<StartedEntry> find_locked(Table& t, const void* kind, std::string_view id) {
  const auto it = t.open.find(id);
  if (it == t.open.end() || it->second->kind != kind || !it->second->work) return nullptr;
  return it->second;
}

}  // namespace

StartedLimits started_limits() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.limits;
}

void set_started_limits(StartedLimits limits) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.limits = limits;
  wake_reaper_locked(t);
}

std::size_t started_job_count() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.open.size();
}

namespace detail {

dv::Expected<void, dv::ErrorText> start(const void* kind, std::string id, const OpenWork& open) {
  Table& t = table();
  auto entry = std::make_shared<StartedEntry>();
  entry->kind = kind;
  entry->id = id;
  {
    // The place is held while the work opens, so that starts at once
    // cannot open more than the bound between them.
    std::lock_guard lock(t.mutex);
    if (t.open.size() >= t.limits.open)
      return dv::unexpected("En çok " + std::to_string(t.limits.open) +
                            " başlatılmış iş aynı anda açık olabilir; önce birini çalıştırın ya da durdurun");
    if (!t.open.emplace(id, entry).second) return dv::unexpected("İş kimliği zaten kullanılıyor: " + id);
  }
  auto work = open();
  std::lock_guard lock(t.mutex);
  if (!work) {
    t.open.erase(id);
    return dv::unexpected(std::move(work.error()));
  }
  entry->work = std::move(*work);
  entry->job.emplace(register_job(id));
  entry->idle_since = Clock::now();
  wake_reaper_locked(t);
  return {};
}

std::pair<Taken, std::shared_ptr<StartedEntry>> take(const void* kind, std::string_view id) {
  Table& t = table();
  std::optional<Ended> cancelled;
  {
    std::lock_guard lock(t.mutex);
    auto entry = find_locked(t, kind, id);
    if (!entry) return {Taken::unknown, nullptr};
    if (entry->running) return {Taken::running, nullptr};
    if (!entry->job->cancelled()) {
      entry->running = true;
      return {Taken::ok, std::move(entry)};
    }
    cancelled.emplace(unlink_locked(t, entry));
  }
  finish(std::move(*cancelled));
  return {Taken::cancelled, nullptr};
}

void keep(const std::shared_ptr<StartedEntry>& entry) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  entry->running = false;
  entry->idle_since = Clock::now();
  t.changed.notify_all();
}

void end(const std::shared_ptr<StartedEntry>& entry) {
  Table& t = table();
  std::unique_lock lock(t.mutex);
  auto ended = unlink_locked(t, entry);
  lock.unlock();
  finish(std::move(ended));
}

bool cancel(const void* kind, std::string_view id) {
  Table& t = table();
  std::unique_lock lock(t.mutex);
  auto entry = find_locked(t, kind, id);
  if (!entry) return false;
  if (entry->running) {
    // Its run looks at the flag and ends the job itself.
    (void)cancel_registered_job(id);
    return true;
  }
  auto ended = unlink_locked(t, entry);
  lock.unlock();
  finish(std::move(ended));
  return true;
}

void on_end(const void* kind, std::string_view id, std::function<void()> f) {
  Table& t = table();
  {
    std::lock_guard lock(t.mutex);
    if (auto entry = find_locked(t, kind, id)) {
      entry->on_end.push_back(std::move(f));
      return;
    }
  }
  f();
}

}  // namespace detail
}  // namespace dv::jobs

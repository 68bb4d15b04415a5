#include "commands/support/page_jobs.h"

#include <map>
#include <mutex>
#include <utility>

namespace dv::commands::detail {
namespace {

using dv::shell::CallerConnection;

// The open jobs of each page socket that started one, by the socket's
// address: an entry goes as its socket closes, before the address can be
// another's.
struct Pages {
  std::mutex mutex;
  std::map<const CallerConnection*, std::map<std::string, std::function<void()>>> open;
};

// Never torn down: a socket may close while the process exits.
Pages& pages() {
  static auto* p = new Pages;
  return *p;
}

void page_closed(const CallerConnection* caller) {
  std::map<std::string, std::function<void()>> cancels;
  {
    auto& p = pages();
    std::lock_guard lock(p.mutex);
    const auto it = p.open.find(caller);
    if (it == p.open.end()) return;
    cancels = std::move(it->second);
    p.open.erase(it);
  }
  for (auto& [key, cancel] : cancels) cancel();
}

}  // namespace

void watch_page(const std::shared_ptr<CallerConnection>& caller, const std::string& key, std::function<void()> cancel) {
  bool first = false;
  {
    auto& p = pages();
    std::lock_guard lock(p.mutex);
    auto [it, inserted] = p.open.try_emplace(caller.get());
    first = inserted;
    it->second.insert_or_assign(key, std::move(cancel));
  }
  // At once when the socket has closed already.
  if (first) caller->on_close([page = caller.get()] { page_closed(page); });
}

void let_go_of(const CallerConnection* caller, const std::string& key) {
  auto& p = pages();
  std::lock_guard lock(p.mutex);
  if (const auto it = p.open.find(caller); it != p.open.end()) it->second.erase(key);
}

}  // namespace dv::commands::detail

// What passes between the shell and the studio's one invoke handler.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

#include "core/error_text.h"
#include "core/json/value.h"
#include "platform/shell/call_arguments.h"
#include "platform/shell/caller_connection.h"

#include "core/json/dump.h"

namespace dv::shell {

using Json = nlohmann::ordered_json;

// Replies and events replace bytes that are not UTF-8 (the one rule for
// texts from outside).
using dv::json::dump_lenient;

// Settles one pending call of the page exactly once. Results travel as JSON
// text so that a large result is serialised once, straight into the reply.
class Reply {
 public:
  // ok: the call is fulfilled with body (JSON text); otherwise rejected with
  // body (JSON text of the error value, a JSON string for our commands) and
  // kind, the name of the refusal's kind the page reads (empty for none).
  using Settle = std::function<void(bool ok, std::string body, std::string_view kind)>;

  Reply() = default;
  explicit Reply(Settle settle) : settle_(std::move(settle)) {}
  // A settler with no use for the kind.
  template <class F>
    requires(std::is_invocable_v<F&, bool, std::string> && !std::is_invocable_v<F&, bool, std::string, std::string_view>)
  explicit Reply(F settle)
      : settle_([f = std::move(settle)](bool ok, std::string body, std::string_view) mutable { f(ok, std::move(body)); }) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void resolve_text(std::string json_text) { settle(true, std::move(json_text), {}); }
  // Text that is not UTF-8 keeps its readable part (dump_lenient).
  void resolve(const Json& value) { settle(true, dump_lenient(value), {}); }
  void reject(std::string_view message, dv::ErrorKind kind = dv::ErrorKind::none) {
    settle(false, dump_lenient(Json(std::string(message))), dv::error_kind_name(kind));
  }
  bool settled() const { return !settle_; }

 private:
  void settle(bool ok, std::string body, std::string_view kind) {
    if (!settle_) return;
    auto s = std::move(settle_);
    settle_ = nullptr;
    s(ok, std::move(body), kind);
  }
  Settle settle_;
};

// Managed state: one object per type, kept for the life of the application.
class ManagedState {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    objects_.emplace(std::type_index(typeid(T)), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> get() const {
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

// The application handle that handlers receive: events to the page and the
// managed state.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends {"event", "payload"} to every open event socket of the page; safe
  // from any thread, never blocks on a slow page.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual const ManagedState& state() const = 0;
  template <class T>
  std::shared_ptr<T> state_of() const { return state().get<T>(); }
};

struct InvokeRequest {
  std::string name;
  Arguments args;
  Reply reply;
  // Owned by the shell, alive for the whole process.
  AppHandle* app = nullptr;
  // The page's event socket the call came on; none for a POST, whose
  // connection says nothing of the page's life.
  std::shared_ptr<CallerConnection> caller;
};

// Returns true when the name was taken (the request then replies on its own),
// false when it is unknown (the shell refuses it).
using InvokeHandler = std::function<bool(InvokeRequest&&)>;

}  // namespace dv::shell

// One declarative binding from a command to the function doing its work:
//
//   void handle_list_tables(InvokeRequest&& r) { bind<&DbManager::list_tables, "handle", "database">(std::move(r)); }
//
// FN is a function or a member function (its object counts as its first
// parameter). Parameters of type DbManager&, EventSink& and AppHandle& are
// supplied from the request's application, a std::shared_ptr<CallerConnection>
// is the request's caller (none for a POST). A job that outlives the request
// takes std::shared_ptr<DbManager> (a share of the application's) and
// std::shared_ptr<EventSink> (a sink of its own on the application, which
// lives as long as the process). Every other parameter is read, in
// order, from the argument under the next key (read_command_arg, naming the
// request's command). A refusal replies and FN is not called. FN's result is
// replied through reply_with; a void FN replies null.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/support/command_args.h"
#include "commands/support/fixed_string.h"
#include "commands/support/reply_with.h"
#include "core/event_sink.h"
#include "platform/shell/app_event_sink.h"
#include "platform/shell/invoke.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::commands {

inline constexpr std::string_view kNoManagerText = "Veritabanı oturum yöneticisi bulunamadı";

namespace detail {

template <class... P>
struct type_list {};

template <class F>
struct signature;
template <class R, class... A>
struct signature<R (*)(A...)> {
  using params = type_list<A...>;
};
template <class R, class... A>
struct signature<R (*)(A...) noexcept> : signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct signature<R (C::*)(A...)> {
  using params = type_list<C&, A...>;
};
template <class R, class C, class... A>
struct signature<R (C::*)(A...) noexcept> : signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct signature<R (C::*)(A...) const> {
  using params = type_list<const C&, A...>;
};
template <class R, class C, class... A>
struct signature<R (C::*)(A...) const noexcept> : signature<R (C::*)(A...) const> {};

template <class P>
using bare_t = std::remove_cvref_t<P>;
template <class P>
inline constexpr bool is_manager_v = std::is_same_v<bare_t<P>, dv::db::DbManager>;
template <class P>
inline constexpr bool is_sink_v = std::is_same_v<bare_t<P>, dv::EventSink>;
template <class P>
inline constexpr bool is_app_v = std::is_same_v<bare_t<P>, dv::shell::AppHandle>;
template <class P>
inline constexpr bool is_caller_v = std::is_same_v<bare_t<P>, std::shared_ptr<dv::shell::CallerConnection>>;
template <class P>
inline constexpr bool is_manager_share_v = std::is_same_v<bare_t<P>, std::shared_ptr<dv::db::DbManager>>;
template <class P>
inline constexpr bool is_sink_share_v = std::is_same_v<bare_t<P>, std::shared_ptr<dv::EventSink>>;
template <class P>
inline constexpr bool is_supplied_v = is_manager_v<P> || is_sink_v<P> || is_app_v<P> || is_caller_v<P> ||
                                      is_manager_share_v<P> || is_sink_share_v<P>;

// What the binding hands FN besides its arguments.
struct Supplied {
  std::shared_ptr<dv::db::DbManager> manager;  // kept alive for the call
  dv::shell::AppHandle* app = nullptr;
  std::optional<dv::shell::AppEventSink> sink;
  std::shared_ptr<dv::shell::CallerConnection> caller;
};

template <class T>
struct unshared {
  using type = T;
};
template <class T>
struct unshared<std::shared_ptr<T>> {
  using type = T;
};

struct NoSlot {};
template <class P>
using slot_t = std::conditional_t<is_supplied_v<P>, NoSlot, bare_t<P>>;

template <fixed_string... Keys>
struct KeyList {
  static constexpr std::size_t size = sizeof...(Keys);
  static constexpr std::array<std::string_view, size> names{Keys.view()...};
};

// For each parameter, the index of its key among the read parameters.
template <class... P>
constexpr std::array<std::size_t, sizeof...(P)> key_indices() {
  constexpr bool supplied[] = {is_supplied_v<P>..., false};
  std::array<std::size_t, sizeof...(P)> out{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < sizeof...(P); ++i) {
    out[i] = k;
    if (!supplied[i]) ++k;
  }
  return out;
}

inline std::string no_app_text(std::string_view command) {
  return "command `" + std::string(command) + "` has no application handle";
}

template <class P>
bool supply(dv::shell::InvokeRequest& req, Supplied& s) {
  if constexpr (is_manager_v<P> || is_manager_share_v<P>) {
    // Dependent on P: DbManager is complete where a binding takes it.
    if (!s.manager && req.app) s.manager = req.app->template state_of<typename unshared<bare_t<P>>::type>();
    if (!s.manager) {
      req.reply.reject(kNoManagerText);
      return false;
    }
  } else if constexpr (is_sink_v<P> || is_app_v<P> || is_sink_share_v<P>) {
    if (!req.app) {
      req.reply.reject(no_app_text(req.name));
      return false;
    }
    s.app = req.app;
    if constexpr (is_sink_v<P>) {
      if (!s.sink) s.sink.emplace(*req.app);
    }
  } else if constexpr (is_caller_v<P>) {
    s.caller = req.caller;
  }
  return true;
}

template <class P, class Keys, std::size_t Key>
bool decode(dv::shell::InvokeRequest& req, slot_t<P>& slot) {
  if constexpr (is_supplied_v<P>) {
    return true;
  } else {
    auto value = read_command_arg<bare_t<P>>(req, req.name, Keys::names[Key]);
    if (!value) {
      req.reply.reject(value.error());
      return false;
    }
    slot = std::move(*value);
    return true;
  }
}

template <class P>
decltype(auto) pass(Supplied& s, slot_t<P>& slot) {
  if constexpr (is_manager_v<P>) {
    return (*s.manager);
  } else if constexpr (is_manager_share_v<P>) {
    return std::shared_ptr<dv::db::DbManager>(s.manager);
  } else if constexpr (is_sink_v<P>) {
    return static_cast<dv::EventSink&>(*s.sink);
  } else if constexpr (is_sink_share_v<P>) {
    return std::shared_ptr<dv::EventSink>(std::make_shared<dv::shell::AppEventSink>(*s.app));
  } else if constexpr (is_app_v<P>) {
    return (*s.app);
  } else if constexpr (is_caller_v<P>) {
    return (s.caller);
  } else if constexpr (std::is_lvalue_reference_v<P>) {
    return (slot);
  } else {
    return std::move(slot);
  }
}

template <auto Fn, class Keys, class... P>
void run(dv::shell::InvokeRequest& req, type_list<P...>) {
  static_assert(Keys::size == (std::size_t{0} + ... + (is_supplied_v<P> ? 0 : 1)),
                "bind: one key for each parameter that is not supplied");
  Supplied s;
  if (!(supply<P>(req, s) && ...)) return;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::tuple<slot_t<P>...> slots;
    [[maybe_unused]] constexpr auto key_of = key_indices<P...>();
    if (!(decode<P, Keys, key_of[I]>(req, std::get<I>(slots)) && ...)) return;
    using R = std::invoke_result_t<decltype(Fn), P...>;
    if constexpr (std::is_void_v<R>) {
      std::invoke(Fn, pass<P>(s, std::get<I>(slots))...);
      req.reply.resolve_text("null");
    } else {
      reply_with(req.reply, std::invoke(Fn, pass<P>(s, std::get<I>(slots))...));
    }
  }(std::index_sequence_for<P...>{});
}

}  // namespace detail

template <auto Fn, fixed_string... Keys>
void bind(dv::shell::InvokeRequest&& request) {
  detail::run<Fn, detail::KeyList<Keys...>>(request, typename detail::signature<decltype(Fn)>::params{});
}

}  // namespace dv::commands

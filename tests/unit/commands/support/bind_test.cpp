// The binding from a command to its work: which argument feeds which
// parameter, what is supplied, and how each kind of result is replied.
#include "commands/support/bind.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace dv::commands {
namespace {

using dv::db::DbError;
using dv::db::DbManager;
using dv::db::DbResult;
using dv::shell::InvokeRequest;
using dv::shell::Json;
using dv::test::TestApp;

// The optional size lets the reply tests show both a number and a null for the same field.
struct Pair {
  std::string name;
  std::optional<std::int32_t> size;
};

// The Tag<Pair> argument lets an unqualified call find this overload through Pair's own namespace,
// so the two must stay together. The field order here is the key order in the expected reply
// texts.
constexpr auto json_record(dv::json::Tag<Pair>) {
  using dv::json::field;
  return dv::json::record<Pair>("Pair", field("name", &Pair::name), field("size", &Pair::size));
}

// The reply of one request to HANDLER, settled before it returned.
dv::test::Settled settle(void (*handler)(InvokeRequest&&), const char* name, Json args,
                         dv::shell::AppHandle* app = nullptr) {
  dv::test::ReplyCapture capture;
  InvokeRequest request = capture.request(name, std::move(args));
  request.app = app;
  handler(std::move(request));
  // The capture is read right after the handler returns, so a handler that answered later would
  // fail here. The count catches a second reply, and value_or keeps a missing one from being
  // dereferenced: the test fails and goes on with an empty result.
  auto settled = capture.now();
  EXPECT_TRUE(settled.has_value());
  EXPECT_EQ(capture.count(), 1);
  return settled.value_or(dv::test::Settled{});
}

// Reset before each case, so that a refused request can be shown never to have reached the bound
// function, not merely to have answered with an error.
int calls = 0;

// Keys deliberately out of alphabetical order.
std::string describe(std::uint16_t port, std::string host, const std::optional<bool>& tls) {
  // The three endings keep an absent tls apart from false: true gives "tls", false gives "plain",
  // and no value gives "default".
  ++calls;
  return host + ":" + std::to_string(port) + (tls ? (*tls ? " tls" : " plain") : " default");
}

TEST(Bind, ArgumentsFeedParametersInKeyOrderAndTheFirstRefusalNamesKeyAndCommand) {
  // The keys pair with the parameters by position, so "port" feeds the first and "host" the
  // second, whatever order the request lists them in. Swapping two keys here would hand the host
  // text to the port parameter.
  const auto handler = bind<describe, "port", "host", "tls">;
  const std::string port_error = "invalid args `port` for command `open_thing`: ";
  const std::string host_error = "invalid args `host` for command `open_thing`: ";
  // In the case with both arguments wrong, 70000 is above the 65535 a u16 can hold and host is a
  // number, yet only port is reported, since reading stops at the first key that fails. Arguments
  // sent as an array have no named members, so the first key counts as missing even though the
  // array holds values.
  const struct {
    const char* what;
    Json args;
    bool ok;
    std::string text;  // the reply's string, or the error text
  } cases[] = {
      {"all", {{"host", "db"}, {"port", 5432}, {"tls", true}}, true, "db:5432 tls"},
      {"optional missing", {{"port", 1}, {"host", "h"}}, true, "h:1 default"},
      {"optional null", {{"port", 1}, {"host", "h"}, {"tls", nullptr}}, true, "h:1 default"},
      {"port missing", {{"host", "h"}}, false, port_error + "command open_thing missing required key port"},
      {"both wrong: the first key", {{"port", 70000}, {"host", 1}}, false,
       port_error + "invalid value: integer `70000`, expected u16"},
      {"host wrong", {{"port", 1}, {"host", 1}}, false, host_error + "invalid type: integer `1`, expected a string"},
      {"not an object", Json::array({1, "h"}), false, port_error + "command open_thing missing required key port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls = 0;
    const auto settled = settle(handler, "open_thing", c.args);
    EXPECT_EQ(settled.ok, c.ok);
    EXPECT_EQ(calls, c.ok ? 1 : 0);
    if (c.ok) {
      // The expected text goes through the JSON writer as well, because a string result is replied
      // with its quotes and escapes.
      EXPECT_EQ(settled.body, Json(c.text).dump());
    } else {
      EXPECT_EQ(settled.error(), c.text);
    }
  }
}

// These four cover both error types, each with and without a value type, since a void result has
// no value to write and needs handling of its own.
DbResult<std::int64_t> db_failure() { return dv::db::db_fail(DbError::query("no such table")); }
dv::Expected<std::int64_t> text_failure() { return dv::unexpected(std::string("Kayıt bulunamadı")); }
dv::Expected<void> text_failure_void() { return dv::unexpected(std::string("Yazılamadı")); }
DbResult<void> db_failure_void() { return dv::db::db_fail(DbError::connection("refused")); }

TEST(Bind, ErrorsReplyTheTextOrTheDbErrorsMessage) {
  const struct {
    const char* what;
    void (*handler)(InvokeRequest&&);
    std::string error;
  } cases[] = {
      {"DbError", bind<db_failure>, DbError::query("no such table").message()},
      {"DbError, no value", bind<db_failure_void>, DbError::connection("refused").message()},
      {"text", bind<text_failure>, "Kayıt bulunamadı"},
      {"text, no value", bind<text_failure_void>, "Yazılamadı"},
  };
  EXPECT_NE(DbError::query("no such table").message(), "no such table");  // the kind's prefix is there
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto settled = settle(c.handler, "failing", Json::object());
    EXPECT_FALSE(settled.ok);
    EXPECT_EQ(settled.error(), c.error);
  }
}

// The quote inside the name must come out escaped, and the empty size must be written as null
// instead of dropping the key.
Pair a_record() { return {"a\"b", std::nullopt}; }
DbResult<std::vector<Pair>> records() { return std::vector<Pair>{{"x", 1}, {"y", -2}}; }
// JsonText marks a string that is JSON already, so it is replied byte for byte. The std::string of
// plain_text looks just like JSON too, but is quoted and escaped: the return type decides, not the
// content.
JsonText raw_text() { return {R"({"rows":[[1]]})"}; }
dv::Expected<JsonText> raw_text_expected() { return JsonText{"[1,2]"}; }
std::string plain_text() { return R"({"rows":[]})"; }
// The literal is split because "\xffb" would be read as one longer hex escape. 0xFF can't occur in
// UTF-8, so the reply carries U+FFFD, the bytes EF BF BD, in its place.
std::string broken_text() { return std::string("a\xff" "b", 3); }
bool yes() { return true; }
// The largest 64-bit unsigned value, beyond both a signed integer and what a double holds exactly,
// so a detour through either would change its digits.
std::uint64_t big() { return 18446744073709551615ULL; }
// A whole double keeps its fraction and is replied as 2.0, which tells it apart from an integer
// result.
double ratio() { return 2.0; }
void nothing() { ++calls; }
dv::Expected<void> nothing_expected() { return {}; }

TEST(Bind, ResultsReplyAsTheirJsonText) {
  const struct {
    const char* what;
    void (*handler)(InvokeRequest&&);
    std::string body;
  } cases[] = {
      {"record", bind<a_record>, R"({"name":"a\"b","size":null})"},
      {"records in a result", bind<records>, R"([{"name":"x","size":1},{"name":"y","size":-2}])"},
      {"JSON text as it is", bind<raw_text>, R"({"rows":[[1]]})"},
      {"JSON text in a result", bind<raw_text_expected>, "[1,2]"},
      {"a plain text is a JSON string", bind<plain_text>, R"("{\"rows\":[]}")"},
      {"bytes that are not UTF-8 are replaced", bind<broken_text>, "\"a\xEF\xBF\xBD" "b\""},
      {"bool", bind<yes>, "true"},
      {"number", bind<big>, "18446744073709551615"},
      {"double", bind<ratio>, "2.0"},
      {"void", bind<nothing>, "null"},
      {"nothing in a result", bind<nothing_expected>, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto settled = settle(c.handler, "reply_test", Json::object());
    EXPECT_TRUE(settled.ok);
    EXPECT_EQ(settled.body, c.body);
  }
}

// Holds the address the bound function received, so the test can check that it ran and which
// manager it was given.
const DbManager* seen_manager = nullptr;
// The manager has no key in the binding. It is taken from the request's application, and the names
// given to bind count for the remaining parameters alone.
std::string with_manager(DbManager& m, std::string name) {
  seen_manager = &m;
  return name;
}

TEST(Bind, TheManagerIsSuppliedAndItsAbsenceRefusedBeforeAnyArgument) {
  const auto handler = bind<with_manager, "name">;
  TestApp without;
  dv::shell::AppHandle* const apps[] = {nullptr, &without};  // no handle; a handle without the manager
  for (dv::shell::AppHandle* app : apps) {
    // Cleared for each application, so the null check below speaks for this call and not an
    // earlier one.
    seen_manager = nullptr;
    // No arguments at all: the manager is what is reported.
    const auto settled = settle(handler, "needs_manager", Json::object(), app);
    EXPECT_FALSE(settled.ok);
    EXPECT_EQ(settled.error(), "Veritabanı oturum yöneticisi bulunamadı");
    EXPECT_EQ(seen_manager, nullptr);
  }

  TestApp with;
  auto manager = std::make_shared<DbManager>();
  with.manage(manager);
  const auto settled = settle(handler, "needs_manager", {{"name", "n"}}, &with);
  EXPECT_TRUE(settled.ok);
  EXPECT_EQ(settled.body, R"("n")");
  // Comparing addresses shows that the command works on the very manager the application holds and
  // not on a copy, which would know none of its sessions.
  EXPECT_EQ(seen_manager, manager.get());

  // A member function takes the manager as its object; an unknown session is not alive.
  dv::db::ConnectionHandle unknown;
  unknown.session_id = "s-none";
  // The handle is written to text and parsed again because the argument has to be a JSON value, as
  // it would be in a request. A session that isn't known answers false as a normal reply, so the
  // page needs no error path to ask whether one is alive.
  const auto alive = settle(bind<&DbManager::ping, "handle">, "is_alive",
                            {{"handle", Json::parse(dv::db::write_connection_handle(unknown))}}, &with);
  EXPECT_TRUE(alive.ok);
  EXPECT_EQ(alive.body, "false");
}

// Sink and application are both supplied by the binding, leaving step as the one argument. One
// event goes out through each, to show that they end up in the same application.
void progress(dv::EventSink& sink, dv::shell::AppHandle& app, std::int32_t step) {
  sink.emit("progress", Json{{"step", step}});
  app.emit("done", Json(nullptr));
}

TEST(Bind, EventsGoToTheRequestsApplication) {
  const auto handler = bind<progress, "step">;
  TestApp app;
  const auto settled = settle(handler, "long_job", {{"step", 3}}, &app);
  EXPECT_TRUE(settled.ok);
  EXPECT_EQ(settled.body, "null");
  const auto events = app.events();
  // A hard assertion, because the lines after it index the list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "progress");
  EXPECT_EQ(events[0].payload, Json({{"step", 3}}));
  EXPECT_EQ(events[1].name, "done");

  // The same arguments are complete, yet without an application the sink has nowhere to deliver,
  // so the command is refused by name before the function could emit anything.
  const auto no_app = settle(handler, "long_job", {{"step", 3}});
  EXPECT_FALSE(no_app.ok);
  EXPECT_EQ(no_app.error(), "command `long_job` has no application handle");
}

// A job keeps what it is handed after its request is answered.
std::shared_ptr<DbManager> kept_manager;
// Together with kept_manager this plays a job still running after its reply: both are shares held
// outside the request. As globals they also outlive the test unless they are cleared.
std::shared_ptr<dv::EventSink> kept_sink;
// Taking shared pointers instead of references is what asks the binding for shares. A reference
// would be good for the duration of the call and no longer.
std::string start_kept_job(std::shared_ptr<DbManager> manager, std::shared_ptr<dv::EventSink> sink, std::string id) {
  kept_manager = std::move(manager);
  kept_sink = std::move(sink);
  return id;
}

TEST(Bind, AJobIsHandedSharesThatOutliveItsRequest) {
  const auto handler = bind<start_kept_job, "id">;
  TestApp without;
  const struct {
    const char* what;
    dv::shell::AppHandle* app;
    const char* text;
  } refusals[] = {
      {"no handle", nullptr, "Veritabanı oturum yöneticisi bulunamadı"},
      {"no manager", &without, "Veritabanı oturum yöneticisi bulunamadı"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    // Both are emptied first, so finding them still null afterwards proves that the refused job
    // was never started.
    kept_manager = nullptr;
    kept_sink = nullptr;
    const auto settled = settle(handler, "start_job", {{"id", "j"}}, c.app);
    EXPECT_FALSE(settled.ok);
    EXPECT_EQ(settled.error(), c.text);
    EXPECT_EQ(kept_manager, nullptr);
    EXPECT_EQ(kept_sink, nullptr);
  }

  TestApp app;
  auto manager = std::make_shared<DbManager>();
  app.manage(manager);
  const auto settled = settle(handler, "start_job", {{"id", "j-1"}}, &app);
  EXPECT_TRUE(settled.ok);
  EXPECT_EQ(settled.body, R"("j-1")");
  // Shared pointers compare by address, so this means the same manager object, not an equal one.
  EXPECT_EQ(kept_manager, manager);
  ASSERT_NE(kept_sink, nullptr);
  // After the reply: the share is the application's manager, the sink its events.
  kept_sink->emit("job-progress", Json{{"id", "j-1"}});
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "job-progress");
  EXPECT_EQ(events[0].payload, Json({{"id", "j-1"}}));
  // Dropped while the application still exists; left alone, the globals would hold on to the sink
  // and the manager until the program ends.
  kept_manager = nullptr;
  kept_sink = nullptr;
}

}  // namespace
}  // namespace dv::commands

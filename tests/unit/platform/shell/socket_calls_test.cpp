/*
 * Drives a running shell over its event socket and checks which calls reach the handler and what
 * reply comes back. A typical test starts its own shell with a counting recorder as the handler,
 * connects with the key, then sends one frame at a time and reads its reply before the next. A
 * reply carries the call's id, a status and a body; the recorder's counter tells refusals made
 * before the handler from those made by it.
 */
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "platform/shell/invoke_key.h"
#include "shell_fixture.h"
#include "support/shell_client.h"

namespace {

using dv::shell::Json;
using dv::test::Recorder;
using dv::test::RunningShell;
using dv::test::SocketClient;

TEST(SocketCalls, SocketsWithoutTheRightKeyOriginOrHostAreRefusedBeforeAnyCall) {
  // The recorder is declared before the shell because its handler keeps a pointer to it: locals
  // are destroyed in reverse order, so the shell has stopped before the recorder goes.
  Recorder rec;
  RunningShell shell(rec.handler());
  const auto port = shell.port();
  // Each case spoils one thing and keeps the rest right, so the refusal can be put down to that
  // thing. The wrong key is a freshly drawn one, and the other local origin is off by one in its
  // port.
  struct Case {
    const char* what;
    std::string key;
    std::map<std::string, std::string> headers;
    std::string host;
  } cases[] = {
      {"wrong key", dv::shell::draw_invoke_key(), {}, {}},
      {"no key", "", {}, {}},
      {"foreign origin", shell.key(), {{"Origin", "http://evil.example"}}, {}},
      {"origin of another local port", shell.key(), {{"Origin", "http://127.0.0.1:" + std::to_string(port + 1)}}, {}},
      {"foreign host", shell.key(), {}, "evil.example:" + std::to_string(port)},
  };
  for (const auto& c : cases) {
    // The client connects in its constructor, so a refused upgrade shows as an exception from it.
    EXPECT_THROW(SocketClient(port, c.key, c.headers, c.host), boost::system::system_error) << c.what;
  }
  EXPECT_EQ(rec.calls.load(), 0);
}

TEST(SocketCalls, MalformedFramesAreAnsweredWithoutReachingTheHandler) {
  Recorder rec;
  RunningShell shell(rec.handler());
  SocketClient ws(shell.port(), shell.key());
  struct Case {
    const char* what;
    std::string frame;
    // The id the reply must carry: null where the frame has no usable one, otherwise the frame's
    // own, be it number or text.
    Json id;
  } cases[] = {
      {"not JSON", "{invoke", nullptr},
      {"an array", R"([1,2])", nullptr},
      {"no id", R"({"invoke":"greet","args":{"name":"a"}})", nullptr},
      {"id neither number nor text", R"({"invoke":"greet","id":{"n":1}})", nullptr},
      {"no name", R"({"id":1,"args":{}})", 1},
      {"both names", R"({"invoke":"greet","shell":"app/name","id":2})", 2},
      {"name not a text", R"({"invoke":7,"id":"x"})", "x"},
      {"args not an object", R"({"invoke":"greet","id":3,"args":[1]})", 3},
      {"shell name without its operation", R"({"shell":"app","id":4})", 4},
  };
  for (const auto& c : cases) {
    ws.send_text(c.frame);
    auto reply = ws.next_reply();
    EXPECT_EQ(reply["reply"], c.id) << c.what;
    // The shell name without an operation counts as not found, 404; the other frames are
    // malformed, 400.
    EXPECT_EQ(reply["status"], c.id == 4 ? 404 : 400) << c.what;
    EXPECT_TRUE(reply["body"].is_string()) << c.what;
  }
  // The socket checks the UTF-8 of text messages only; a binary one is checked as a call.
  ws.send_binary("{\"invoke\":\"greet\",\"id\":5,\"args\":{\"name\":\"a\xFF\"}}");
  EXPECT_EQ(ws.next_reply()["status"], 400);
  EXPECT_EQ(rec.calls.load(), 0);
  // The socket still serves calls after every refusal.
  ws.invoke(6, "greet", {{"name", "b"}});
  EXPECT_EQ(ws.next_reply(), Json::parse(R"({"reply":6,"status":200,"body":"Hello, b!"})"));
}

// A binary call that is not UTF-8 is refused under its own id whenever the
// id can be read, so the caller's pending call settles, and says why.
TEST(SocketCalls, ABinaryCallThatIsNotUtf8IsRefusedUnderItsId) {
  Recorder rec;
  RunningShell shell(rec.handler());
  SocketClient ws(shell.port(), shell.key());
  // The id is found on either side of the bad byte: k7 stands before it, 8 after it. \xE2\x82 is a
  // three-byte sequence without its last byte. The reply's id is null when the id itself holds the
  // bad byte, and also when that byte comes before the object, although 10 follows.
  struct Case {
    const char* what;
    std::string frame;
    Json id;
  } cases[] = {
      {"in an argument", "{\"invoke\":\"greet\",\"id\":5,\"args\":{\"name\":\"a\xFF\"}}", 5},
      {"a text id, the byte after it", "{\"id\":\"k7\",\"invoke\":\"greet\",\"args\":{\"name\":\"\xC3\"}}", "k7"},
      {"in a member's name", "{\"invoke\":\"greet\",\"a\xFE\":1,\"id\":8}", 8},
      {"a cut sequence in the name", "{\"invoke\":\"gr\xE2\x82\",\"id\":9}", 9},
      {"in the id itself", "{\"invoke\":\"greet\",\"id\":\"k\xFF\"}", nullptr},
      {"before the object", "\xFF{\"invoke\":\"greet\",\"id\":10}", nullptr},
  };
  for (const auto& c : cases) {
    ws.send_binary(c.frame);
    const auto reply = ws.next_reply();
    EXPECT_EQ(reply["reply"], c.id) << c.what;
    EXPECT_EQ(reply["status"], 400) << c.what;
    EXPECT_EQ(reply["body"], "İstek gövdesi geçerli UTF-8 değil") << c.what;
  }
  EXPECT_EQ(rec.calls.load(), 0);
}

// A page that reads a large reply from its bytes asks for a binary message:
// the same JSON, only the message kind differs; every other call keeps text.
TEST(SocketCalls, ABinaryReplyIsAskedForByTheCallAndCarriesTheSameJson) {
  Recorder rec;
  RunningShell shell(rec.handler());
  SocketClient ws(shell.port(), shell.key());
  struct Case {
    const char* what;
    Json binary;  // null: the member left out
    bool as_binary;
  } cases[] = {
      {"not asked", nullptr, false},
      {"asked", true, true},
      {"false", false, false},
      {"not a boolean", "yes", false},
  };
  // One command succeeds and one fails, so the choice of message kind is tried on an error reply
  // too.
  for (const char* command : {"greet", "throws"}) {
    // Set by the first case, which asks for nothing, and then compared byte for byte with the
    // replies of the other three; it starts empty again for each command.
    std::optional<std::string> text;
    for (const auto& c : cases) {
      Json frame = {{"invoke", command}, {"id", 1}, {"args", {{"name", "Ayşe"}}}};
      if (!c.binary.is_null()) frame["binary"] = c.binary;
      ws.send(frame);
      auto message = ws.read();
      ASSERT_TRUE(message) << c.what;
      EXPECT_EQ(ws.read_text(), !c.as_binary) << command << ": " << c.what;
      if (!text) text = message;
      EXPECT_EQ(*message, *text) << command << ": " << c.what;
    }
    EXPECT_EQ(Json::parse(*text)["status"], std::string_view(command) == "greet" ? 200 : 422);
  }
}

// A page sends arguments it holds as UTF-8 bytes in a binary message: the
// same call as its text.
TEST(SocketCalls, ABinaryMessageIsTheSameCallAsItsText) {
  Recorder rec;
  RunningShell shell(rec.handler());
  SocketClient ws(shell.port(), shell.key());
  const std::string frame = R"({"invoke":"greet","id":7,"args":{"name":"Ayşe"}})";
  ws.send_text(frame);
  const Json as_text = ws.next_reply();
  ws.send_binary(frame);
  // Both frames use id 7, so the whole replies can be compared, id included.
  EXPECT_EQ(ws.next_reply(), as_text);
  EXPECT_EQ(as_text, Json::parse(R"({"reply":7,"status":200,"body":"Hello, Ayşe!"})"));
  // Two calls show that the binary message reached the handler as well.
  EXPECT_EQ(rec.calls.load(), 2);
}

TEST(SocketCalls, CallsAnswerWithTheStatusesOfPost) {
  Recorder rec;
  RunningShell shell(rec.handler());
  SocketClient ws(shell.port(), shell.key());
  // 422 covers both a handler that rejects and one that throws; 404 is a name for which the
  // handler returned false; 500 is a request destroyed without an answer. window/minimize gets 403
  // because the fixture's context grants close but not minimize.
  struct Case {
    Json frame;
    unsigned status;
    Json body;  // null: any
  } cases[] = {
      {{{"invoke", "greet"}, {"id", 1}, {"args", {{"name", "Ayşe"}}}}, 200, "Hello, Ayşe!"},
      {{{"invoke", "greet"}, {"id", "t"}}, 422, "invalid args `name` for command `greet`"},
      {{{"invoke", "no_such"}, {"id", 2}}, 404, "Komut bulunamadı: no_such"},
      {{{"invoke", "throws"}, {"id", 3}}, 422, "Bilinmeyen hata: boom"},
      {{{"invoke", "drop_reply"}, {"id", 4}}, 500, "Komut yanıt vermeden bitti"},
      {{{"shell", "app/name"}, {"id", 5}}, 200, "Dravolin"},
      {{{"shell", "window/minimize"}, {"id", 6}}, 403, "Kabuk işlemine izin verilmiyor: window.minimize"},
  };
  for (const auto& c : cases) {
    ws.send(c.frame);
    auto reply = ws.next_reply();
    EXPECT_EQ(reply["reply"], c.frame["id"]) << c.frame;
    EXPECT_EQ(reply["status"], c.status) << c.frame;
    EXPECT_EQ(reply["body"], c.body) << c.frame;
  }
}

}  // namespace

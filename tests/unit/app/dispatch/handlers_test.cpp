// The handlers that live with the dispatcher (`greet`, `preview_trigger_recipe`)
// and how arguments are refused through both kinds of command.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "commands/support/command_args.h"
#include "app/dispatch/command_table.h"
#include "app/dispatch/dispatch.h"
#include "commands/trigger_tools/preview_trigger_recipe.h"
#include "core/json/reader.h"
#include "schema_core/trigger_recipes/recipe.h"
#include "support/reply_capture.h"

namespace {

using dv::shell::InvokeRequest;
using dv::shell::Json;
namespace recipes = dv::schema_core::trigger_recipes;

// What the reader says of VALUE as a T, the tail of an argument error.
template <class T>
std::string reader_says(const Json& value) {
  // An empty result means the value was readable as a T, so a refusal case built from such a value
  // would expect the bare prefix and nothing after it.
  auto r = dv::json::read_json<T>(value);
  return r ? std::string() : r.error();
}

// Shared by the synchronous and asynchronous tests, which compare `text` differently on success:
// the greet test parses the body first, the async test takes it raw.
struct ArgCase {
  const char* what;
  Json args;
  bool ok;
  std::string text;  // the result's text, or the error text
};

TEST(Greet, ReadsNameAndRefusesWhatIsNotAText) {
  // Both kinds of refusal start with this prefix. A missing key is followed by the dispatcher's
  // own sentence, a value of the wrong type by the reader's error.
  const std::string invalid = "invalid args `name` for command `greet`: ";
  const ArgCase cases[] = {
      {"name", {{"name", "Ayşe"}}, true, "Hello, Ayşe! Welcome to Dravolin."},
      {"empty name", {{"name", ""}}, true, "Hello, ! Welcome to Dravolin."},
      {"unknown members ignored", {{"name", "x"}, {"extra", 1}}, true, "Hello, x! Welcome to Dravolin."},
      {"missing", Json::object(), false, invalid + "command greet missing required key name"},
      {"other key only", {{"Name", "x"}}, false, invalid + "command greet missing required key name"},
      {"null", {{"name", nullptr}}, false, invalid + reader_says<std::string>(nullptr)},
      {"number", {{"name", 5}}, false, invalid + reader_says<std::string>(5)},
      {"list", {{"name", Json::array({"a"})}}, false, invalid + reader_says<std::string>(Json::array({"a"}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dv::test::ReplyCapture capture;
    // True even for the refused cases: the return value says that the command was taken, while
    // success or refusal is told only by the reply.
    ASSERT_TRUE(dv::app::dispatch_command(capture.request("greet", c.args)));
    // Synchronous: answered before dispatch returned.
    const auto settled = capture.now();
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(settled->ok, c.ok);
    if (c.ok) {
      // The body is JSON, so the greeting arrives as a quoted string. Parsing it compares the text
      // itself, whatever escaping was used for the ş.
      EXPECT_EQ(Json::parse(settled->body), Json(c.text));
    } else {
      EXPECT_EQ(settled->error(), c.text);
    }
  }
  // Guards the table above: if the reader accepted null, the expected error would shrink to the
  // prefix alone.
  EXPECT_NE(reader_says<std::string>(nullptr), "");
}

// An asynchronous handler reads its arguments inside its task, after dispatch
// has returned; the argument error is the task's reply.
std::mutex gate_mutex;
std::condition_variable gate_cv;
// Guarded by gate_mutex. Because the flag stays set, a task that reaches the gate after the
// notification still passes.
bool gate_open = false;

void read_count_after_gate(InvokeRequest&& request) {
  {
    // The inner scope releases the mutex before the arguments are read and the reply is sent.
    std::unique_lock lock(gate_mutex);
    // The result is ignored, so a gate that never opens delays the reply by five seconds instead
    // of hanging the test run.
    gate_cv.wait_for(lock, std::chrono::seconds(5), [] { return gate_open; });
  }
  auto count = dv::commands::read_command_arg<std::int64_t>(request, "async_arg_test", "count");
  if (!count) return request.reply.reject(count.error());
  request.reply.resolve(Json(*count));
}

TEST(AsyncArguments, AreReadInTheTaskAndRefusedFromIt) {
  const std::string invalid = "invalid args `count` for command `async_arg_test`: ";
  const ArgCase cases[] = {
      {"value", {{"count", 3}, {"unused", "x"}}, true, "3"},
      {"missing", Json::object(), false, invalid + "command async_arg_test missing required key count"},
      {"null", {{"count", nullptr}}, false, invalid + reader_says<std::int64_t>(nullptr)},
      {"text", {{"count", "3"}}, false, invalid + reader_says<std::int64_t>("3")},
      {"fraction", {{"count", 1.5}}, false, invalid + reader_says<std::int64_t>(1.5)},
  };
  // The entry is built by hand and passed straight to run_command, so the name needs no place in
  // the command table. The handler repeats the name because it appears in the error text.
  const dv::app::CommandEntry entry{"async_arg_test", dv::app::CommandKind::async, read_count_after_gate};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The previous round left the gate open; unless it is closed before the command starts, the
      // task could reply before the check that nothing has settled.
      std::lock_guard lock(gate_mutex);
      gate_open = false;
    }
    dv::test::ReplyCapture capture;
    dv::app::run_command(entry, capture.request("async_arg_test", c.args));
    // A handler run inside run_command would have sat out the gate's time limit and replied by
    // now, so an empty capture shows that the work went to a task.
    EXPECT_FALSE(capture.now().has_value());
    {
      std::lock_guard lock(gate_mutex);
      gate_open = true;
      gate_cv.notify_all();
    }
    // Waiting for the reply also ensures that this round's task is past the gate before the next
    // round closes it.
    const auto settled = capture.wait();
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(settled->ok, c.ok);
    // The raw body is compared here: the number 3 is written as the single character 3, without
    // quotes.
    EXPECT_EQ(c.ok ? settled->body : settled->error(), c.text);
  }
}

// Returns a fresh value on each call, so a test can alter its copy and move it into the writer
// without affecting another.
recipes::RecipeOutput sample_output() {
  recipes::RecipeOutput out;
  out.recipe = "audit_log";
  out.trigger_names = {"trg_orders_ai", "trg_orders_au"};
  out.statements = {{"create_table", "orders_audit", "CREATE TABLE `orders_audit` (id INT)"},
                    {"create_trigger", "trg_orders_ai", "CREATE TRIGGER `trg_orders_ai` ..."}};
  out.script = "-- script\n";
  out.undo_script = "DROP TRIGGER `trg_orders_ai`;";
  out.warnings = {"uyarı"};
  // The last member, schema_hash, is left without a value so that the test can see it written as
  // null and not dropped.
  out.metadata = {"audit_log", 2, "abc123", "orders", std::nullopt};
  return out;
}

TEST(PreviewTriggerRecipe, WritesMembersInTheirFixedOrder) {
  auto text = dv::commands::write_recipe_preview(sample_output());
  // Comparing the text, not parsed JSON, pins the member order and the escaping of the script's
  // newline. The raw strings need the j delimiter because the SQL contains a closing parenthesis
  // followed by a quote, which would end a plain one.
  EXPECT_EQ(text,
            R"j({"recipe":"audit_log","trigger_names":["trg_orders_ai","trg_orders_au"],)j"
            R"j("statements":[{"kind":"create_table","object":"orders_audit","sql":"CREATE TABLE `orders_audit` (id INT)"},)j"
            R"j({"kind":"create_trigger","object":"trg_orders_ai","sql":"CREATE TRIGGER `trg_orders_ai` ..."}],)j"
            R"j("script":"-- script\n","undo_script":"DROP TRIGGER `trg_orders_ai`;","warnings":["uyarı"],)j"
            R"j("metadata":{"recipe":"audit_log","version":2,"hash":"abc123","table":"orders","schema_hash":null}})j");

  auto with_schema = sample_output();
  with_schema.metadata.schema_hash = "f00d";
  // Emptied lists must still be written as [], not left out or turned into null.
  with_schema.statements.clear();
  with_schema.warnings.clear();
  const Json parsed = Json::parse(dv::commands::write_recipe_preview(std::move(with_schema)));
  EXPECT_EQ(parsed["statements"], Json::array());
  EXPECT_EQ(parsed["warnings"], Json::array());
  // Sorted keys would put hash first, so this match also depends on Json keeping members in the
  // order they were read.
  EXPECT_EQ(parsed["metadata"].dump(),
            R"({"recipe":"audit_log","version":2,"hash":"abc123","table":"orders","schema_hash":"f00d"})");
}

// As every reply: a name cut inside a character keeps its readable part.
TEST(PreviewTriggerRecipe, TextThatIsNotUtf8IsRepliedWithReplacementCharacters) {
  // Six letters and the byte 0xFF, which never occurs in UTF-8, make the length of 7.
  const auto broken = std::string("orders\xff", 7);
  // One sample breaks a nested member and the other a top-level one, so each place is checked by
  // itself.
  auto in_metadata = sample_output();
  in_metadata.metadata.table = broken;
  auto in_script = sample_output();
  in_script.script = broken;
  const Json metadata = Json::parse(dv::commands::write_recipe_preview(std::move(in_metadata)));
  // EF BF BD is U+FFFD in UTF-8: the one bad byte becomes one replacement character, and "orders"
  // survives.
  EXPECT_EQ(metadata["metadata"]["table"], "orders\xEF\xBF\xBD");
  const Json script = Json::parse(dv::commands::write_recipe_preview(std::move(in_script)));
  EXPECT_EQ(script["script"], "orders\xEF\xBF\xBD");
}

TEST(PreviewTriggerRecipe, RefusesAnUnreadableRequestAndPassesOnTheGeneratorsAnswer) {
  const std::string invalid = "invalid args `request` for command `preview_trigger_recipe`: ";
  const struct {
    const char* what;
    Json args;
    std::string error;
  } refused[] = {
      {"missing", Json::object(), invalid + "command preview_trigger_recipe missing required key request"},
      {"null", {{"request", nullptr}}, invalid + reader_says<recipes::RecipeRequest>(nullptr)},
      {"text", {{"request", "audit_log"}}, invalid + reader_says<recipes::RecipeRequest>("audit_log")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    dv::test::ReplyCapture capture;
    ASSERT_TRUE(dv::app::dispatch_command(capture.request("preview_trigger_recipe", c.args)));
    const auto settled = capture.now();
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(settled->error(), c.error);
  }

  // A readable request gets exactly what the generator makes of it.
  const Json request = {{"kind", "timestamps"}, {"table", "orders"}};
  // The generator is called directly to obtain the expected answer. The request must be one the
  // reader accepts, because its result is dereferenced at once.
  auto expected = recipes::generate_trigger_recipe(*dv::json::read_json<recipes::RecipeRequest>(request));
  dv::test::ReplyCapture capture;
  ASSERT_TRUE(dv::app::dispatch_command(capture.request("preview_trigger_recipe", {{"request", request}})));
  const auto settled = capture.now();
  ASSERT_TRUE(settled.has_value());
  // Either outcome is accepted; what is tested is that the command passes it on unchanged.
  if (expected.has_value()) {
    EXPECT_TRUE(settled->ok);
    // Equal text requires the generator to give the same output for the same request on both runs.
    EXPECT_EQ(settled->body, dv::commands::write_recipe_preview(std::move(*expected)));
  } else {
    EXPECT_FALSE(settled->ok);
    // The generator's error arrives without the "invalid args" prefix, which belongs to unreadable
    // arguments only.
    EXPECT_EQ(settled->error(), expected.error());
  }
}

}  // namespace

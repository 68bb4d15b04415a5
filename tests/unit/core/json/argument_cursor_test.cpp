#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/argument_cursor.h"
#include "core/json/reader.h"
#include "core/json/string_pieces.h"
#include "core/json/value_cursor.h"
#include "core/text/utf8.h"
#include "core/json/well_formed.h"
#include "core/json/writer.h"

namespace {

using dv::json::Json;

bool parses(const std::string& text) { return !Json::parse(text, nullptr, false).is_discarded(); }

// The check must accept exactly what the value parser accepts: a text it
// passes is then read in place without any further check.
TEST(WellFormed, AcceptsWhatTheValueParserAccepts) {
  const std::string texts[] = {
      "{}", " [ ] ", "0", "-0", "-0.0e+1", "1E5", "12345678901234567890123", "1e308", "1e400", "-1e400",
      "1e-400", std::string(400, '9'), "1" + std::string(300, '0') + ".5e10", "01", "1.", ".5", "-", "1e", "+1",
      "true", "tru", "nulll", "\"a\\u00e7\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"",
      "\"\\x\"", "\"\\u12g4\"", "\"tab\there\"", "\"\x7f\"", "\"\xC3\xA7\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"\xF0\x9F\x98\x80\"", "\"open", "[1,]", "[1 2]", "{\"a\":1,}",
      "{\"a\" 1}", "{a:1}", "{\"a\":1}}", "[[[]]]", "[[]", "\xEF\xBB\xBF{}", "\xEF\xBB{}", "", "   ", "{} {}",
      "[\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"]", std::string("\"a\0b\"", 5), "{\"a\":{\"b\":[1,{\"c\":null}]},\"d\":-1.5}",
      // Escapes a decoder must never see: unknown, cut short, a surrogate
      // half alone or before a non-surrogate, upper-case hex (allowed).
      "\"\\'\"", "\"\\U0041\"", "\"\\u00\"", "\"\\u00e\"", "\"a\\\"", "\"\\ud83d\\\"", "\"\\ud83d\\n\"",
      "\"\\ud83dx\"", "\"\\udbff\\udfff\"", "\"\\uDBFF\\uDFFF\"", "\"\\ude00\\ud83d\"", "\"\\\\\\\"", "\"\\u0000\"",
  };
  for (const std::string& t : texts) {
    const bool whole = parses(t);
    EXPECT_EQ(dv::json::well_formed(t), whole) << t;
    // As a request arrives: cut at every place, and a byte at a time.
    for (std::size_t cut = 0; cut <= t.size(); ++cut) {
      dv::json::WellFormedCheck check(t.data());
      const bool so_far = check.take(t.data() + cut);
      EXPECT_EQ(so_far && check.finish(t.data() + t.size()), whole) << t << " cut at " << cut;
    }
    dv::json::WellFormedCheck bytes(t.data());
    bool ok = true;
    for (std::size_t k = 0; k <= t.size() && ok; ++k) ok = bytes.take(t.data() + k);
    EXPECT_EQ(ok && bytes.finish(t.data() + t.size()), whole) << t << " a byte at a time";
  }
  // The value parser stops at a NUL after the value; a body with one there
  // is no JSON text, and the check says so.
  for (const std::string& t : {std::string("30\0\0", 4), std::string("[1]\0", 4)}) {
    EXPECT_TRUE(parses(t));
    EXPECT_FALSE(dv::json::well_formed(t));
  }
}

// A text that can no longer become JSON is refused while it arrives, so a
// bad request is known before its last byte; a good prefix never is.
TEST(WellFormed, RefusesABadPrefixWithoutWaitingForTheEnd) {
  const std::pair<std::string, bool> prefixes[] = {
      {"{\"path\":\"/tmp/a\",\"contents\":\"abc", true},
      {"{\"a\":[1,2,{\"b\":tr", true},
      {"{\"a\":\"\\ud83d", true},
      {"{\"a\":\"\xC3", true},
      {"{\"a\":-12.5e", true},
      {"\xEF\xBB", true},
      {"{\"a\":1}}", false},
      {"{\"a\":\"x\ty", false},
      {"{\"a\":\"\\q and more to come", false},
      {"{\"a\":\"\xC0\xAF and more to come", false},
      {"{\"a\":nul ", false},
      {"[1 2", false},
      {"\xEF\xBA\xBF", false},
  };
  for (const auto& [text, may_go_on] : prefixes) {
    dv::json::WellFormedCheck check(text.data());
    EXPECT_EQ(check.take(text.data() + text.size()), may_go_on) << text;
  }
}

struct Cell {
  std::string name;
  std::optional<std::int64_t> n;
  bool operator==(const Cell&) const = default;
};
constexpr auto json_record(dv::json::Tag<Cell>) {
  using dv::json::field;
  return dv::json::record<Cell>("Cell", field("name", &Cell::name), field("n", &Cell::n));
}

template <class T>
dv::Expected<T> read_in_place(std::string_view text) {
  dv::json::ArgumentCursor c(text);
  return dv::json::read_from<T>(c);
}

template <class T>
std::string outcome(const dv::Expected<T>& r) {
  if (!r) return "error: " + r.error();
  return "ok: " + dv::json::Json(dv::json::write(*r)).dump();
}

// Read in place, a text gives what the value parsed from it gives: the same
// values (a "-0" integer included) and the same messages, without places.
TEST(ArgumentCursor, ReadsAsTheParsedValueReads) {
  const char* texts[] = {
      R"({"name":"a","n":5})",
      R"({"name":"x\ty\"\u00e7\ud83d\ude00","n":-0})",
      R"(["b",null])",
      R"(["b",1,2])",
      R"(["b"])",
      R"({"n":1})",
      R"({"name":"a","name":"b"})",
      R"({"name":"a","n":1.5})",
      R"({"name":"a","n":18446744073709551616})",
      R"({"name":"a","n":-9223372036854775808})",
      R"({"name":"a","skip":{"deep":[1,[2,{"x":"]"}]]}})",
      R"({"skip":[[],{}],"name":"a","n":[1,"]"],"n":3,"tail":{"e":[]}})",
      R"({"n":3,"name":"a","n":{"x":[]}})",
      R"({"name":7})",
      R"(  [ "spaced" , 3 ]  )",
      R"("one string")",
      R"( "esc\n\u00e7\"" )",
      R"({"name":"\n\\\"a long run of plain text between escapes\tb\u00e7\n","n":2})",
  };
  for (const char* t : texts) {
    EXPECT_EQ(outcome(read_in_place<Cell>(t)), outcome(dv::json::read_json<Cell>(Json::parse(t)))) << t;
    EXPECT_EQ(outcome(read_in_place<Json>(t)), outcome(dv::json::read_json<Json>(Json::parse(t)))) << t;
  }
  // A string without escapes is the text itself, not a copy.
  const std::string text = R"(["plain","esc\n"])";
  dv::json::ArgumentCursor c(text);
  c.enter_array();
  ASSERT_TRUE(c.next_element());
  EXPECT_EQ(c.get_string().data(), text.data() + 2);
  c.next();
  ASSERT_TRUE(c.next_element());
  EXPECT_EQ(c.get_string(), "esc\n");
  c.next();
  EXPECT_FALSE(c.next_element());

  std::string deeper(128, '[');
  deeper += std::string(128, ']');
  EXPECT_EQ(outcome(read_in_place<Json>(deeper)), "error: recursion limit exceeded");
}

// A string with escapes is decoded when it is read: read twice, taken, or
// read after one skipped, each gives its own decoded text.
TEST(ArgumentCursor, EscapedStringsReadTakenOrSkipped) {
  const std::string text = R"(["a\nb","skipped\t","plain","\u00e7\"",{"k\u0021":"v\\"}])";
  dv::json::ArgumentCursor c(text);
  c.enter_array();
  ASSERT_TRUE(c.next_element());
  EXPECT_EQ(c.get_string(), "a\nb");
  EXPECT_EQ(c.get_string(), "a\nb");
  EXPECT_EQ(c.take_string(), "a\nb");
  ASSERT_TRUE(c.next_element());
  c.skip();
  ASSERT_TRUE(c.next_element());
  EXPECT_EQ(c.get_string(), "plain");
  EXPECT_EQ(c.take_string(), "plain");
  ASSERT_TRUE(c.next_element());
  EXPECT_EQ(c.take_string(), "\u00e7\"");
  ASSERT_TRUE(c.next_element());
  c.enter_object();
  std::string_view key;
  ASSERT_TRUE(c.next_key(key));
  EXPECT_EQ(key, "k!");
  EXPECT_EQ(c.take_string(), "v\\");
  EXPECT_FALSE(c.next_key(key));
  EXPECT_FALSE(c.next_element());
}

// A string taken in pieces gives the decoded text whole: every piece fits
// its size and ends between characters (an escape's bytes, a surrogate
// pair's four and a raw sequence never split), in place and from a value.
TEST(ArgumentCursor, StringsTakenInPiecesOfEverySize) {
  std::string long_text;  // larger than a piece, escapes spread over it
  for (int i = 0; i < 40000; ++i) long_text += i % 7 == 0 ? "q\\\"\\n\\ud83d\\ude00\\u00e7" : "plain ç€ text ";
  const std::string strings[] = {
      R"("")",
      R"("plain ascii text, longer than the smallest piece")",
      R"("\n\t\"\\\/\b\f\r")",
      R"("\u00e7\u20ac\ud83d\ude00\u0041\u0000")",
      "\"\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80 raw\"",
      "\"a\xC3\xA7\\n\xF0\x9F\x98\x80\\ud83d\\ude00b\\\"\xE2\x82\xAC\"",
      R"("\\\\\"\"\u00e7\u00e7\u00e7x\ud83d\ude00\ud83d\ude00")",
      "\"" + long_text + "\"",
  };
  const std::size_t pieces[] = {4, 5, 6, 7, 8, 13, 64, 1u << 20};
  for (const std::string& s : strings) {
    const std::string text = "[" + s + ",7]";
    ASSERT_TRUE(dv::json::well_formed(text));
    const Json value = Json::parse(text);
    const std::string want = value[0].get<std::string>();
    for (const std::size_t piece : pieces) {
      std::string got;
      bool whole_pieces = true;
      const dv::json::PieceSink sink = [&](std::string_view part) {
        whole_pieces = whole_pieces && !part.empty() && part.size() <= piece && dv::text::is_valid_utf8(part);
        got += part;
        return true;
      };
      dv::json::ArgumentCursor in_place(text);
      dv::json::ValueCursor from_value(value);
      for (dv::json::Cursor* c : {static_cast<dv::json::Cursor*>(&in_place), static_cast<dv::json::Cursor*>(&from_value)}) {
        got.clear();
        c->enter_array();
        ASSERT_TRUE(c->next_element());
        dv::json::take_string_pieces(*c, piece, sink);
        EXPECT_EQ(got, want) << s.substr(0, 80) << " in pieces of " << piece;
        EXPECT_TRUE(whole_pieces) << s.substr(0, 80) << " in pieces of " << piece;
        ASSERT_TRUE(c->next_element());
        EXPECT_EQ(c->get_unsigned(), 7u);
        c->next();
        EXPECT_FALSE(c->next_element());
      }
    }
  }
  // A sink that stops gets no more pieces; the cursor is past the string.
  const std::string text = "[\"" + long_text + "\",7]";
  dv::json::ArgumentCursor c(text);
  c.enter_array();
  ASSERT_TRUE(c.next_element());
  int calls = 0;
  dv::json::take_string_pieces(c, 64, [&calls](std::string_view) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
  ASSERT_TRUE(c.next_element());
  EXPECT_EQ(c.get_unsigned(), 7u);
}

TEST(ArgumentCursor, MembersOfAnObjectLastRepeatWins) {
  auto m = dv::json::object_members(R"( {"a":[1,"}"],"b\u0021":{"x":1},"a":"last"} )");
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0].key, "a");
  EXPECT_EQ((*m)[0].text, R"("last")");
  EXPECT_EQ((*m)[1].key, "b!");
  EXPECT_EQ((*m)[1].text, R"({"x":1})");
  // A repeated key's last value may be longer than its first.
  m = dv::json::object_members(R"({"a":1,"b":2,"a":[1,{"c":"]"}],"d":3})");
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 3u);
  EXPECT_EQ((*m)[0].text, R"([1,{"c":"]"}])");
  EXPECT_EQ((*m)[2].text, "3");
  EXPECT_FALSE(dv::json::object_members("[1]").has_value());
}

}  // namespace

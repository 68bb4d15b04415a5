// Replies written straight into their text keep the bytes the value writer
// and its dump gave them: the page and the tests compare them to the byte.
#include "commands/support/reply_text.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/support/reply_with.h"
#include "core/json/writer.h"
#include "db/records_json.h"

namespace dv::commands {
namespace {

using dv::json::Json;

// An enumeration is written as its text, so the pairs below fix what the reply shows for each
// value.
enum class Shade { Light, Dark };
constexpr auto json_enum(dv::json::Tag<Shade>) {
  return dv::json::enumeration<Shade>("Shade", {{"light", Shade::Light}, {"dark", Shade::Dark}});
}

// Gathers the kinds of value a reply record can hold, among them optionals, lists, a map, a nested
// record and ready JSON, so that one comparison runs through all of their writers.
struct Item {
  std::string name;
  std::optional<std::string> note;
  std::int64_t count = 0;
  std::uint64_t size = 0;
  double rate = 0;
  bool on = false;
  Shade shade = Shade::Light;
  std::vector<std::string> tags;
  std::optional<std::vector<std::int32_t>> sizes;
  std::map<std::string, double> weights;
  dv::db::DataType type;
  Json extra;
};
// Both writers take their keys and order from this one description. A member left out of it would
// be missing from both texts, and the comparison wouldn't notice.
constexpr auto json_record(dv::json::Tag<Item>) {
  using dv::json::field;
  return dv::json::record<Item>("Item", field("name", &Item::name), field("note", &Item::note),
                                field("count", &Item::count), field("size", &Item::size), field("rate", &Item::rate),
                                field("on", &Item::on), field("shade", &Item::shade), field("tags", &Item::tags),
                                field("sizes", &Item::sizes), field("weights", &Item::weights),
                                field("type", &Item::type), field("extra", &Item::extra));
}

// The path under test: the value is appended straight to the output string, with no JSON value
// built in between.
template <class T>
std::string direct(const T& v) {
  std::string out;
  append_reply_json(out, v);
  return out;
}

// The reference: the value first becomes a JSON value, which is then dumped in the lenient form
// that replaces bad bytes instead of failing on them.
template <class T>
std::string dumped(const T& v) {
  return dv::json::dump_lenient(dv::json::write(v));
}

// Texts a server or a file may hand over: escapes, multi-byte letters, and
// bytes that are not UTF-8, each cut, overlong or out of range (the dump
// replaces a cut sequence by one U+FFFD, a stray byte by one each).
const std::vector<std::string> kTexts = {
    "",
    "plain",
    "quote \" backslash \\ slash /",
    "controls \x01\x1f\x7f\b\f\n\r\t end",
    std::string("nul \0 inside", 12),
    "Müşteri Şişli ığ 😀",
    "a\xff" "b",
    "cut at the end \xe2\x82",
    "cut \xe2\x82" "A then more text",
    "lone \x80\x80 continuations",
    "overlong \xc0\xaf and \xe0\x80\xaf",
    "surrogate \xed\xa0\x80 half",
    "past the range \xf4\x90\x80\x80",
    "\xf0\x9f\x98",
    "long plain run of more than eight bytes before a bad one \xfe and after",
};

// Negative zero, the smallest subnormal 5e-324 and the largest double sit at the edges of the
// format, and the powers of ten cover sizes where number texts tend to change to an exponent. JSON
// has no form for NaN or infinity, so for those the test asks just that both writers agree.
const std::vector<double> kNumbers = {
    0.0,    -0.0,   1.0,     -1.0,   0.1,     1e-4,   1.5e-4, 1e-5,
    1e14,   1e15,   1e16,    1e21,   1e300,   -1e-300, 5e-324, 123456789.125,
    12.5,   3.0,    std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
};

TEST(ReplyText, TextsAsTheDumpWritesThem) {
  for (const std::string& t : kTexts) {
    EXPECT_EQ(direct(t), dumped(t)) << t;
    // The in-place form overwrites its input with the quoted text, so it works on a copy; the
    // original is still needed for the comparison.
    std::string in_place = t;
    dv::db::json_out::value_string_in_place(in_place);
    EXPECT_EQ(in_place, dumped(t)) << t;
  }
}

TEST(ReplyText, NumbersAsTheDumpWritesThem) {
  for (double d : kNumbers) EXPECT_EQ(direct(d), dumped(d)) << d;
  EXPECT_EQ(direct(1.5f), dumped(1.5f));
  // The minimum has no positive counterpart in 64 bits, so a writer that simply negates it before
  // printing its digits would go wrong on this value alone.
  for (std::int64_t i : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                         std::numeric_limits<std::int64_t>::max()})
    EXPECT_EQ(direct(i), dumped(i));
  EXPECT_EQ(direct(std::numeric_limits<std::uint64_t>::max()), dumped(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(direct(std::int32_t{-7}), dumped(std::int32_t{-7}));
  EXPECT_EQ(direct(true), dumped(true));
}

TEST(ReplyText, RecordsListsAndMapsAsTheDumpWritesThem) {
  // The first item keeps its defaults, which writes empty texts and absent optionals. The second
  // fills nearly everything, and the third adds a list with numbers and a decimal type.
  std::vector<Item> items(3);
  // Here sizes holds an empty list, which must not be confused with the absent one of the first
  // item. The map is given "ş" before "a" but iterates in byte order, so "a" is written first. The
  // name ends in a cut sequence, to show that repair also works inside a record.
  items[1] = {"b\xe2\x82", "not\ta note", -3, 7, 1e-4, true, Shade::Dark, {"x", "", "\xff"}, std::vector<std::int32_t>{},
              {{"ş", 0.5}, {"a", -0.0}}, dv::db::DataType{}, Json::parse(R"({"k":[1,2.5,null,"v"]})")};
  items[2].sizes = std::vector<std::int32_t>{1, -2};
  items[2].type.kind = dv::db::DataType::Kind::Decimal;
  items[2].type.precision = 10;
  items[2].type.scale = 2;
  EXPECT_EQ(direct(items), dumped(items));
  // Empty containers at the top level, where a writer that puts separators between elements has
  // none to work from.
  EXPECT_EQ(direct(std::vector<Item>{}), dumped(std::vector<Item>{}));
  EXPECT_EQ(direct(std::map<std::string, Item>{}), dumped(std::map<std::string, Item>{}));
  EXPECT_EQ(direct(std::optional<Item>{}), dumped(std::optional<Item>{}));
  EXPECT_EQ(direct(std::vector<std::vector<double>>{kNumbers, {}}), dumped(std::vector<std::vector<double>>{kNumbers, {}}));
  EXPECT_EQ(direct(kTexts), dumped(kTexts));
}

TEST(ReplyText, TextResultRepliedAsItsJsonString) {
  for (const std::string& t : kTexts) {
    // Declared before the reply, whose callback writes into it by reference, so it is destroyed
    // after the reply and the reference stays valid throughout.
    std::optional<std::string> body;
    dv::shell::Reply reply([&](bool ok, std::string b) {
      EXPECT_TRUE(ok);
      body = std::move(b);
    });
    reply_with(reply, dv::Expected<std::string>(t));
    // An optional without a value equals no string, so this also fails when the callback was never
    // called.
    EXPECT_EQ(body, dumped(t)) << t;
  }
}

}  // namespace
}  // namespace dv::commands

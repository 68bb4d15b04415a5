/*
 * Checks how one named argument of a command request is turned into a typed value or a refusal.
 * Each test builds a request around a JSON value and asks read_command_arg for a key as some C++
 * type; the result holds either the converted value or a text naming key, command and cause. That
 * type decides how strict the reading is: an optional accepts a missing or null argument, a plain
 * type refuses both, and numbers are checked against the range of the target.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/support/command_args.h"

namespace {

using dv::commands::read_command_arg;
using dv::shell::InvokeRequest;
using dv::shell::Json;

// The name set here isn't what the errors print: the conversion test reads this same "greet"
// request under the command name "c" and gets "c" back, so the text follows the name passed to the
// read.
InvokeRequest request(Json args) {
  InvokeRequest r;
  r.name = "greet";
  r.args = std::move(args);
  return r;
}

TEST(CommandArgs, MissingAndNullFollowTheParameterType) {
  // One key is present but null and another is absent, so the same request can show that a plain
  // string reports the two differently.
  auto req = request(Json::parse(R"({"name": null, "other": 1})"));
  auto missing = read_command_arg<std::string>(req, "greet", "nick");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "invalid args `nick` for command `greet`: command greet missing required key nick");
  auto null = read_command_arg<std::string>(req, "greet", "name");
  ASSERT_FALSE(null.has_value());
  EXPECT_EQ(null.error(), "invalid args `name` for command `greet`: invalid type: null, expected a string");

  // An optional turns both situations into success with an empty inner value. That is why the
  // outer result is asserted first and the inner one then checked to be empty.
  auto opt_missing = read_command_arg<std::optional<std::string>>(req, "greet", "nick");
  ASSERT_TRUE(opt_missing.has_value());
  EXPECT_FALSE(opt_missing->has_value());
  auto opt_null = read_command_arg<std::optional<std::string>>(req, "greet", "name");
  ASSERT_TRUE(opt_null.has_value());
  EXPECT_FALSE(opt_null->has_value());
}

TEST(CommandArgs, ConvertsScalarsAndListsWithRangeChecks) {
  auto req = request(Json::parse(
      R"({"u16": 65535, "big": 65536, "neg": -1, "i64": -9223372036854775808, "d": 2, "f": 1.5,
          "b": true, "list": ["a", "b"], "badList": ["a", 1], "s": ""})"));
  // 65535 is the last value a u16 holds and 65536 the first it refuses; neither a value past the
  // end nor a negative one for an unsigned type is wrapped round.
  EXPECT_EQ(*read_command_arg<std::uint16_t>(req, "c", "u16"), 65535);
  EXPECT_EQ(read_command_arg<std::uint16_t>(req, "c", "big").error(),
            "invalid args `big` for command `c`: invalid value: integer `65536`, expected u16");
  EXPECT_EQ(read_command_arg<std::uint64_t>(req, "c", "neg").error(),
            "invalid args `neg` for command `c`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(*read_command_arg<std::int64_t>(req, "c", "i64"), INT64_MIN);
  // Conversion between number kinds goes one way: the integer 2 is accepted as a double, while 1.5
  // is refused as an i32 and not cut to 1.
  EXPECT_EQ(*read_command_arg<double>(req, "c", "d"), 2.0);
  EXPECT_EQ(read_command_arg<std::int32_t>(req, "c", "f").error(),
            "invalid args `f` for command `c`: invalid type: floating point `1.5`, expected i32");
  EXPECT_TRUE(*read_command_arg<bool>(req, "c", "b"));
  EXPECT_EQ(read_command_arg<bool>(req, "c", "s").error(),
            "invalid args `s` for command `c`: invalid type: string \"\", expected a boolean");
  EXPECT_EQ(*read_command_arg<std::vector<std::string>>(req, "c", "list"), (std::vector<std::string>{"a", "b"}));
  // One bad element refuses the whole list. The message gives the list's key and the element's own
  // fault, but not its position.
  EXPECT_EQ(read_command_arg<std::vector<std::string>>(req, "c", "badList").error(),
            "invalid args `badList` for command `c`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(*read_command_arg<std::string>(req, "c", "s"), "");
}

TEST(CommandArgs, ArgumentsThatAreNotAnObjectHaveNoMembers) {
  // An array is treated like an object without members, so the caller sees the usual missing key
  // message and no separate error about the shape.
  auto req = request(Json::array());
  EXPECT_EQ(read_command_arg<std::string>(req, "greet", "name").error(),
            "invalid args `name` for command `greet`: command greet missing required key name");
}

}  // namespace

/*
 * Checks the Firebird message table, the filling of @n placeholders, and the decoding of status
 * vectors into results or errors. The first tests call the table and the renderer directly. The
 * vector tests build raw bytes with response(), pass them through decode() and compare the error's
 * kind, code and finished text, so they rest on the templates and the renderer as well.
 */
#include <gtest/gtest.h>

#include <map>

#include "firebird_wire/messages.h"
#include "firebird_wire/status.h"

namespace fbw = dv::firebird_wire;

TEST(FbMessages, TableKeepsOnlyTheKnownFacilityRanges) {
  auto table = fbw::fb_message_table();
  // Generated from Firebird 3.0.11's list and message file: the codes later
  // releases added after that list (facility 0 beyond 789 and a few others)
  // are absent; the later DDL codes of facility 8 whose texts the file has are in.
  EXPECT_EQ(table.size(), 1275u);
  struct Range { unsigned first, last; };
  const std::map<unsigned, Range> ranges = {{0, {1, 948}},    {3, {1, 114}},  {7, {2, 41}},   {8, {37, 309}},
                                            {12, {1, 348}},   {13, {917, 1046}}, {18, {15, 81}}, {21, {1, 31}},
                                            {22, {1, 60}},    {23, {1, 1}},    {24, {29, 77}}, {25, {30, 40}}};
  std::map<unsigned, unsigned> per_facility;
  for (size_t i = 0; i < table.size(); ++i) {
    // Strictly rising codes rule out duplicates and make front() and back() below the lowest and
    // highest code.
    if (i) {
      EXPECT_LT(table[i - 1].code, table[i].code);
    }
    // A code is 335544320 + facility * 65536 + number: 337182760 leaves 1638440 = 25 * 65536 + 40,
    // so facility 25, number 40. A code below the base would wrap to a huge facility, which the
    // lookup refuses.
    unsigned f = (table[i].code - 335544320u) >> 16, n = (table[i].code - 335544320u) & 0xFFFF;
    auto r = ranges.find(f);
    ASSERT_NE(r, ranges.end()) << table[i].code;
    EXPECT_GE(n, r->second.first);
    EXPECT_LE(n, r->second.last);
    ++per_facility[f];
  }
  EXPECT_EQ(per_facility[3], 28u);
  EXPECT_EQ(per_facility[8], 89u);
  EXPECT_EQ(per_facility[12], 98u);
  EXPECT_EQ(per_facility[25], 11u);
  EXPECT_EQ(table.front().code, 335544321u);
  EXPECT_EQ(table.back().code, 337182760u);
}

TEST(FbMessages, TellingRowsAndFallback) {
  // A known code with an empty template gives a bare line end, an absent code the fallback text.
  // 335545300 is facility 0, number 980, past that facility's last number.
  const std::pair<uint32_t, const char*> rows[] = {
      {335544321, "arithmetic exception, numeric overflow, or string truncation"},
      {335544347, "validation error for column @1, value '@2'"},
      {335544436, "SQL error code = @1"},
      {335544466, "violation of FOREIGN KEY constraint '@1' on table '@2'"},
      {335544472, "Your user name and password are not defined. Ask your database administrator to set up a Firebird login."},
      {335544569, "Dynamic SQL Error"},
      {335544578, "Column unknown"},
      {335544580, "Table unknown"},
      {335544634, "Token unknown - line @1, column @2"},
      {335544665, "violation of PRIMARY or UNIQUE KEY constraint '@1' on table '@2'"},
      {335544721, "Unable to complete network request to host '@1'."},
      {337182760, "mandatory switch '@1' is missing"},
      {336068914, "Table @1 does not exist"},
      {335544440, ""}, {335544448, ""}, {335544449, ""}, {335544731, ""},
      {0, "Error message not found"}, {335545300, "Error message not found"},
  };
  for (auto [code, text] : rows) EXPECT_EQ(fbw::fb_message_template(code), std::string(text) + "\n") << code;
}

TEST(FbMessages, RenderReplacesEveryOccurrenceWithoutRescanning) {
  // The placeholder is matched as plain text, so @1 also hits the start of @10 and leaves @20. The
  // second call cannot tell the inserted "@2" from an original one and replaces both.
  std::string m = "a @1 b @1 @2 @10";
  fbw::render_fb_message(m, 1, "@2");
  EXPECT_EQ(m, "a @2 b @2 @2 @20");
  fbw::render_fb_message(m, 2, "X");
  EXPECT_EQ(m, "a X b X X X0");
}

namespace {

// A status vector after op code 9: handle, object id, data, items.
fbw::Bytes response(std::initializer_list<std::variant<uint32_t, std::string>> items) {
  fbw::XdrWriter w;
  w.u32(7).u64(9).opaque("");
  for (auto& it : items) {
    if (auto* n = std::get_if<uint32_t>(&it)) w.u32(*n);
    else w.opaque(std::get<std::string>(it));
  }
  return w.take();
}

// A thrown WireFault becomes a failed result, so the tests check thrown and returned failures
// alike.
fbw::FbResult<fbw::WireResponse> decode(const fbw::Bytes& b) {
  fbw::XdrReader r(b.data(), b.size());
  try {
    return fbw::decode_status_errors(r);
  } catch (fbw::WireFault& f) {
    return fbw::fb_fail(f.error);
  }
}

}  // namespace

TEST(FbStatusVector, RendersServerErrors) {
  struct Case {
    fbw::Bytes bytes;
    int32_t code;
    const char* text;
  };
  // Words travel unsigned: -204 is sent as 4294967092 and must come back signed in both the code
  // and the text.
  const uint32_t neg204 = uint32_t(-204);
  // Arguments are numbered afresh after each message code. Without an SQL error code item the
  // expected code is -1. The line end that closes the last template is dropped from the finished
  // text.
  const Case cases[] = {
      {response({1u, 335544569u, 1u, 335544436u, 4u, neg204, 1u, 335544580u, 0u}), -204,
       "Dynamic SQL Error\nSQL error code = -204\nTable unknown"},
      {response({1u, 335544665u, 2u, std::string("INTEG_7"), 2u, std::string("T1"), 0u}), -1,
       "violation of PRIMARY or UNIQUE KEY constraint 'INTEG_7' on table 'T1'"},
      // A missing argument leaves its placeholder.
      {response({1u, 335544665u, 2u, std::string("INTEG_7"), 0u}), -1,
       "violation of PRIMARY or UNIQUE KEY constraint 'INTEG_7' on table '@2'"},
      // The second code's second argument also fills the first message's leftover @2.
      {response({1u, 335544665u, 2u, std::string("A"), 1u, 335544466u, 2u, std::string("B"), 2u,
                 std::string("C"), 0u}),
       -1,
       "violation of PRIMARY or UNIQUE KEY constraint 'A' on table 'C'\nviolation of FOREIGN KEY "
       "constraint 'B' on table 'C'"},
      {response({1u, 335545300u, 1u, 335544580u, 0u}), -1, "Error message not found\nTable unknown"},
      {response({1u, 335544347u, 2u, std::string("@2"), 2u, std::string("v"), 0u}), -1,
       "validation error for column v, value 'v'"},
      {response({1u, 335544347u, 2u, std::string("\xff\xfe"), 5u, std::string(" tail"), 0u}), -1,
       "validation error for column **Invalid message**, value '@2'\n tail"},
  };
  for (const Case& c : cases) {
    auto r = decode(c.bytes);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, fbw::FirebirdError::Kind::Sql);
    EXPECT_EQ(r.error().sql_code, c.code);
    EXPECT_EQ(r.error().message, c.text);
  }
}

TEST(FbStatusVector, SuccessWarningsAndMalformedVectors) {
  // Code 0 is no error, and the warning code after item 18 does not turn the reply into one.
  auto ok = decode(response({1u, 0u, 18u, 335544808u, 0u}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->handle, 7u);
  EXPECT_EQ(ok->object_id, 9u);
  EXPECT_TRUE(decode(response({1u, 335544440u, 0u})));  // empty template only
  EXPECT_TRUE(decode(response({19u, std::string("00000"), 0u})));
  auto bad = decode(response({3u, 0u}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "error: Invalid / Unknown status vector item: 3");
  auto cut = response({1u, 335544580u, 0u});
  // The closing zero word takes four bytes; two of them remain, so the data ends inside it.
  cut.resize(cut.size() - 2);
  EXPECT_TRUE(decode(cut).error().is_missing_bytes());
  EXPECT_EQ(fbw::FirebirdError::sql("x", -204).text(), "sql error -204: x");
}

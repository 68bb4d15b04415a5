// Blocks and messages the client builds, and the small parsers of replies.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <limits>

#include "firebird_wire/fetch.h"
#include "firebird_wire/transaction.h"

namespace fbw = dv::firebird_wire;
using fbw::Bytes;
using namespace std::chrono_literals;

namespace {

// A client whose connection goes nowhere: for builders that need its state.
fbw::WireClient offline_client(fbw::ProtocolVersion v) {
  int fds[2];
  // A real socket pair gives the stream a valid descriptor. The builders only use the connection's
  // state, so it does not matter that the far end is closed.
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  fbw::WireClient c;
  c.connection.emplace(fbw::WireStream::adopt(fds[0], {}), v);
  return c;
}

}  // namespace

// After the leading 3 the order is fixed: isolation, access, lock handling. The two read-committed
// forms share the 15 and differ in a closing byte, 18 by default and 17 for record versions.
TEST(FbBlocks, TransactionParameterBlocks) {
  using O = fbw::TransactionOptions;
  EXPECT_EQ(fbw::build_tpb({}), (Bytes{3, 15, 9, 6, 18}));
  O ro{O::LockResolution::NoWait, 0, O::Access::Read, O::Isolation::Consistency};
  EXPECT_EQ(fbw::build_tpb(ro), (Bytes{3, 1, 8, 7}));
  O timed{O::LockResolution::WaitWithTimeout, 10, O::Access::Write, O::Isolation::Concurrency};
  // The timeout follows the wait byte as an item of its own: 21, the length 4, and 10 with the low
  // byte first.
  EXPECT_EQ(fbw::build_tpb(timed), (Bytes{3, 2, 9, 6, 21, 4, 10, 0, 0, 0}));
  O rv{O::LockResolution::Wait, 0, O::Access::Write, O::Isolation::ReadCommittedRecordVersion};
  EXPECT_EQ(fbw::build_tpb(rv), (Bytes{3, 15, 9, 6, 17}));
}

TEST(FbBlocks, DatabaseParameterBlocks) {
  auto c13 = offline_client(fbw::ProtocolVersion::V13);
  auto dpb = fbw::build_dpb(*c13.connection, "sysdba", "pw", {});
  ASSERT_TRUE(dpb);
  // After the first byte come items of tag, length and value. The password "pw" is nowhere in the
  // block: with V13 and no pending step it is not sent.
  EXPECT_EQ(*dpb, (Bytes{1, 48, 4, 'U', 'T', 'F', '8', 28, 6, 's', 'y', 's', 'd', 'b', 'a', 63, 1, 3}));

  fbw::AttachOptions o;
  o.role = "R";
  o.no_db_triggers = true;
  dpb = fbw::build_dpb(*c13.connection, "u", "", o);
  EXPECT_EQ(*dpb, (Bytes{1, 48, 4, 'U', 'T', 'F', '8', 28, 1, 'u', 60, 1, 'R', 63, 1, 3, 72, 1, 1}));

  auto c10 = offline_client(fbw::ProtocolVersion::V10);
  dpb = fbw::build_dpb(*c10.connection, "u", "", {});
  // V10 does write a password item, and an empty password keeps it with length 0.
  EXPECT_EQ(Bytes(dpb->end() - 2, dpb->end()), (Bytes{29, 0}));

  // Protocols 11 and 12: an 11-character DES hash that ignores bytes past 8.
  auto c12 = offline_client(fbw::ProtocolVersion::V12);
  // The two passwords share their first eight characters, "masterke", and differ only in the
  // tenth, so their blocks are equal.
  auto a = fbw::build_dpb(*c12.connection, "u", "masterkey1", {});
  auto b = fbw::build_dpb(*c12.connection, "u", "masterkey2", {});
  EXPECT_EQ(*a, *b);
  // The hash item closes the block: tag, length and 11 characters make 13 bytes, which is why it
  // is found by counting from the end.
  EXPECT_EQ((*a)[a->size() - 13], 30);
  EXPECT_EQ((*a)[a->size() - 12], 11);
  EXPECT_EQ(fbw::legacy_password_hash("masterkey"), "QP3LMZ/MJh.");

  // A value of 256 bytes or more turns every length into 4 bytes.
  o = {};
  o.role = std::string(300, 'r');
  dpb = fbw::build_dpb(*c13.connection, "u", "", o);
  // The first byte changes from 1 to 2 to announce the wide lengths. Even the short "UTF8" now has
  // its length 4 written as 4, 0, 0, 0, though only the role is long.
  EXPECT_EQ(Bytes(dpb->begin(), dpb->begin() + 6), (Bytes{2, 48, 4, 0, 0, 0}));

  // A pending SRP step is proven in the DPB with the login, not the user text.
  c13.connection->pending_auth = fbw::PendingAuth{fbw::AuthPluginKind::Srp, {{1, 2}, {5}}, {}};
  dpb = fbw::build_dpb(*c13.connection, "sysdba", "pw", {});
  ASSERT_TRUE(dpb);
  // The proof is the last item: two bytes of tag and length, then 40 bytes, twice the 20 of a
  // SHA-1 digest.
  const Bytes tail(dpb->end() - (2 + 40), dpb->end());
  EXPECT_EQ(tail[0], 84);
  EXPECT_EQ(tail[1], 40);
}

TEST(FbBlocks, UserIdentificationAndLogin) {
  // An unquoted name is folded to upper case, a quoted one loses its quotes and keeps its case. A
  // quote that is never closed does not count as quoting and stays in the name. The folding knows
  // more than ASCII, and can lengthen a name: ß becomes SS.
  EXPECT_EQ(fbw::firebird_login("sysdba"), "SYSDBA");
  EXPECT_EQ(fbw::firebird_login("\"MixedCase\""), "MixedCase");
  EXPECT_EQ(fbw::firebird_login("\"open"), "\"OPEN");
  EXPECT_EQ(fbw::firebird_login("straße"), "STRASSE");
  EXPECT_EQ(fbw::firebird_login("çağrı"), "ÇAĞRI");
  EXPECT_EQ(fbw::firebird_login(""), "");

  // A length is one byte, so 256 digits cannot go into one item. The chunks of 255 and 3 bytes add
  // up to 258: one extra byte in each, and 254 + 2 digits.
  std::string hex(256, 'a');
  Bytes uid = fbw::build_user_identification("", hex, "", "");
  // login, plugin name, plugin list, two key chunks, crypt, user, host, verification
  size_t at = 0;
  std::vector<std::pair<uint8_t, size_t>> items;
  while (at < uid.size()) {
    items.emplace_back(uid[at], uid[at + 1]);
    at += 2 + uid[at + 1];
  }
  const std::vector<std::pair<uint8_t, size_t>> expected = {
      {9, 0}, {8, 6}, {10, 10}, {7, 255}, {7, 3}, {11, 4}, {1, 0}, {4, 0}, {6, 0}};
  EXPECT_EQ(items, expected);
}

TEST(FbBlocks, ServerSrpData) {
  // Each part has a two-byte length, low byte first. The key "Abc" has an odd number of digits and
  // is read as 0ABC; the x after it is ignored.
  Bytes d = {2, 0, 's', 's', 3, 0, 'A', 'b', 'c', 'x'};
  auto r = fbw::parse_srp_server_data(d);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->salt, (Bytes{'s', 's'}));
  EXPECT_EQ(r->public_key, (Bytes{0x0A, 0xBC}));
  Bytes bad = {0, 0, 2, 0, 'g', '0'};
  EXPECT_EQ(fbw::parse_srp_server_data(bad).error().message, "Invalid hex pub_key in srp data");
  // The length promises four bytes and one is there, which is reported as missing bytes and not as
  // bad data.
  Bytes cut = {4, 0, 's'};
  EXPECT_TRUE(fbw::parse_srp_server_data(cut).error().is_missing_bytes());
}

TEST(FbBlocks, RowBlrAndColumnCoercion) {
  std::vector<fbw::SqlVarDesc> cols(2);
  cols[0].type = 452;
  cols[0].length = 10;
  cols[1].type = 580;
  ASSERT_TRUE(fbw::coerce_output_columns(cols));
  // The count is 4 for two columns, because each value is followed by an entry for its null
  // marker, the 7, 0.
  EXPECT_EQ(*fbw::build_row_blr(cols), (Bytes{5, 2, 4, 0, 4, 0, 37, 10, 0, 7, 0, 16, 0, 7, 0, 255, 76}));

  // The delivered types are odd because the low bit marks a column that may be null. Types 500 and
  // 496 are widened to the 64-bit 580, and 482 to 480, so fewer forms have to be decoded.
  struct Case {
    int16_t type, sub_type, scale;
    int16_t delivered;
  } cases[] = {{580, 0, -2, 581}, {570, 0, 0, 571}, {560, 0, 0, 561}, {500, 0, 0, 581},
               {496, 0, -2, 581}, {520, 1, 0, 521}, {32752, 0, 0, 32753}, {32752, 0, -3, 32753},
               {482, 0, 0, 481}, {32764, 0, 0, 32765}};
  for (auto k : cases) {
    std::vector<fbw::SqlVarDesc> v(1);
    v[0].type = k.type;
    v[0].sub_type = k.sub_type;
    v[0].scale = k.scale;
    ASSERT_TRUE(fbw::coerce_output_columns(v)) << k.type;
    EXPECT_EQ(v[0].type, k.delivered) << k.type;
    EXPECT_EQ(v[0].scale, k.scale) << k.type;  // scaled values come unscaled, exact
    EXPECT_TRUE(fbw::build_row_blr(v)) << k.type;
  }
  // The scale travels in the row BLR; DATE and TIME keep their own forms.
  std::vector<fbw::SqlVarDesc> kept(3);
  kept[0].type = 580;
  kept[0].scale = -2;
  kept[1].type = 570;
  kept[2].type = 560;
  ASSERT_TRUE(fbw::coerce_output_columns(kept));
  // 0xFE is the scale -2 as a signed byte. Three columns give the count 6.
  EXPECT_EQ(*fbw::build_row_blr(kept), (Bytes{5, 2, 4, 0, 6, 0, 16, 0xFE, 7, 0, 12, 7, 0, 13, 7, 0, 255, 76}));
  for (auto [type, sub] : {std::pair<int16_t, int16_t>{520, 2}, {540, 0}, {32762, 0}}) {
    std::vector<fbw::SqlVarDesc> v(1);
    v[0].type = type;
    v[0].sub_type = sub;
    EXPECT_EQ(fbw::coerce_output_columns(v).error().message,
              "Unsupported column type (" + std::to_string(type) + ")");
  }
}

TEST(FbValues, DecimalTextIsExact) {
  // The cast comes before the shift, since an int cannot be shifted by 100.
  const __int128 big = static_cast<__int128>(1) << 100;
  struct Case {
    __int128 unscaled;
    int scale;
    const char* text;
  } cases[] = {
      {1230, -2, "12.30"},   {-1230, -2, "-12.30"}, {5, -2, "0.05"},       {-5, -3, "-0.005"},
      {0, -2, "0.00"},       {7, 0, "7"},           {7, 2, "700"},         {-9007199254740993, -2, "-90071992547409.93"},
      {big, -4, "126765060022822940149670320.5376"},
      {std::numeric_limits<__int128>::min(), 0, "-170141183460469231731687303715884105728"},
  };
  // The hard cases are 9007199254740993, which a double cannot hold, and the smallest 128-bit
  // number, whose positive counterpart does not fit the type.
  for (const auto& c : cases) EXPECT_EQ(fbw::decimal_text(c.unscaled, c.scale), c.text);
}

TEST(FbBlocks, PrepareInfoParsing) {
  // type select, 3 parameters, 1 column described, then end.
  Bytes info = {21, 4, 0, 1, 0, 0, 0, 5, 7, 4, 0, 3, 0, 0, 0, 8, 8, 8, 4, 7, 4, 0, 1, 0, 0, 0,
                9, 4, 0, 1, 0, 0, 0, 11, 4, 0, 0xC1, 1, 0, 0, 19, 2, 0, 'I', 'D', 8, 1};
  std::vector<fbw::SqlVarDesc> cols;
  auto r = fbw::parse_prepare_info(info, cols);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->param_count, 3u);
  EXPECT_FALSE(r->truncated);
  ASSERT_EQ(cols.size(), 1u);
  // The type is read low byte first: 0xC1 is 193, and 1 times 256 makes 449.
  EXPECT_EQ(cols[0].type, 449);
  EXPECT_EQ(*cols[0].alias, "ID");

  Bytes zero_seq = info;
  // Byte 29 is the column's sequence number, which counts from 1. The variants below change one
  // byte each: 3 is the statement kind, 33 the tag of an item, 43 the first letter of the name.
  zero_seq[29] = 0;
  // Emptied between calls because the parser fills the caller's vector.
  cols.clear();
  EXPECT_EQ(fbw::parse_prepare_info(zero_seq, cols).error().message, "Invalid Xsqlda received from server");
  Bytes bad_type = info;
  bad_type[3] = 15;
  EXPECT_EQ(fbw::parse_prepare_info(bad_type, cols).error().message,
            "No discriminant in enum `StatementKind` matches the value `15`");
  Bytes bad_item = info;
  bad_item[33] = 99;
  cols.clear();
  EXPECT_EQ(fbw::parse_prepare_info(bad_item, cols).error().message, "Invalid item received in the xsqlda: 99");
  Bytes bad_name = info;
  bad_name[43] = 0xFF;
  cols.clear();
  ASSERT_TRUE(fbw::parse_prepare_info(bad_name, cols));
  // A name that is not valid UTF-8 becomes empty and does not fail the statement.
  EXPECT_EQ(*cols[0].alias, "");
}

TEST(FbBlocks, ParameterMessages) {
  auto c13 = offline_client(fbw::ProtocolVersion::V13);
  std::vector<fbw::FbValue> none;
  auto m = fbw::build_param_message(c13, 1, none);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->blr, (Bytes{5, 2, 4, 0, 0, 0, 255, 76}));
  EXPECT_TRUE(m->data.empty());

  // From V13 on, nulls are bits in front of the data. 33 values need five bytes, padded to eight.
  // Value 1 sets bit 1 of the first byte, giving 2; value 32 sets bit 0 of the fifth, giving 1.
  // The nulls take no further room, so 31 values of eight bytes follow.
  std::vector<fbw::FbValue> many(33, fbw::FbValue(int64_t(1)));
  many[32] = fbw::FbNull{};
  many[1] = fbw::FbNull{};
  m = fbw::build_param_message(c13, 1, many);
  ASSERT_TRUE(m);
  EXPECT_EQ(Bytes(m->data.begin(), m->data.begin() + 8), (Bytes{2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(m->data.size(), 8u + 31 * 8);

  auto c12 = offline_client(fbw::ProtocolVersion::V12);
  // V12 has no bitmap and puts a four-byte marker after each value: -1 for the null, 0 otherwise.
  // "ab" is padded to four bytes. The timestamp is day 1 and then 15000, since 1.5 seconds are
  // counted in ten-thousandths.
  std::vector<fbw::FbValue> mixed = {fbw::FbNull{}, std::string("ab"), true,
                                     fbw::FbTimestamp{std::chrono::year{1858} / 11 / 18, 1s + 500ms}};
  m = fbw::build_param_message(c12, 1, mixed);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->blr, (Bytes{5, 2, 4, 0, 8, 0, 14, 0, 0, 7, 0, 14, 2, 0, 7, 0, 23, 7, 0, 35, 7, 0, 255, 76}));
  EXPECT_EQ(m->data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 1, 0, 0, 0x3A, 0x98, 0, 0, 0, 0}));

  // 32,767 bytes still go inline.
  std::vector<fbw::FbValue> edge = {std::string(32767, 'x')};
  m = fbw::build_param_message(c13, 1, edge);
  ASSERT_TRUE(m);
  // Six bytes of header come first, then the type and the length 32767 as 0xFF 0x7F, the largest a
  // signed 16-bit number holds.
  EXPECT_EQ(Bytes(m->blr.begin() + 6, m->blr.begin() + 9), (Bytes{14, 0xFF, 0x7F}));
}

TEST(FbBlocks, AffectedRowsReplies) {
  EXPECT_EQ(*fbw::parse_affected_rows(Bytes{1}), 0u);
  EXPECT_EQ(*fbw::parse_affected_rows(Bytes{23, 7, 0, 15, 4, 0, 3, 0, 0, 0, 1}), 3u);
  // The counter 9 under tag 13 is left out, and 2 + 1 under 14 and 16 make the 3. The length after
  // the 23 is zero here and does not matter.
  EXPECT_EQ(*fbw::parse_affected_rows(Bytes{23, 0, 0, 13, 4, 0, 9, 0, 0, 0, 14, 4, 0, 2, 0, 0, 0, 16, 4, 0,
                                            1, 0, 0, 0, 1}),
            3u);
  // Without the closing 1 the reply counts as cut off, although a complete counter was read.
  EXPECT_TRUE(fbw::parse_affected_rows(Bytes{23, 7, 0, 15, 4, 0, 3, 0, 0, 0}).error().is_missing_bytes());
  EXPECT_TRUE(fbw::parse_affected_rows(Bytes{}).error().is_missing_bytes());
  EXPECT_EQ(fbw::parse_affected_rows(Bytes{23, 7, 0, 42}).error().message, "Invalid affected rows response");
}

TEST(FbBlocks, FetchBatchSetting) {
  // Whatever is not a whole positive number within 32 bits falls back to 200. A leading plus is
  // allowed; a leading blank, a trailing letter, zero and 4294967296, one past the largest, are
  // not.
  const std::pair<const char*, uint32_t> cases[] = {
      {nullptr, 200}, {"0", 200}, {"abc", 200}, {"-5", 200}, {" 50", 200}, {"4294967296", 200},
      {"+50", 50},    {"4294967295", 4294967295u}, {"", 200}, {"+", 200}, {"12x", 200}};
  for (auto [text, want] : cases) EXPECT_EQ(fbw::parse_fetch_batch(text), want) << (text ? text : "unset");
}

TEST(FbBlocks, IscDatesAndTimes) {
  using std::chrono::year;
  EXPECT_EQ(fbw::encode_isc_date(year{1858} / 11 / 17), 0);
  EXPECT_EQ(fbw::encode_isc_date(year{1858} / 11 / 18), 1);
  EXPECT_EQ(fbw::encode_isc_time(1s), 10000u);
  EXPECT_EQ(fbw::encode_isc_time(500ms), 5000u);
  // Times count ten-thousandths of a second and are cut, not rounded: 0.123456789 s is 1234.
  EXPECT_EQ(fbw::encode_isc_time(123456789ns), 1234u);
  EXPECT_EQ(fbw::decode_isc_date(58849), year{2020} / 1 / 1);
  // The last unit of a day: 86400 times 10000, less one.
  EXPECT_EQ(fbw::decode_isc_time(863999999), 23h + 59min + 59s + 999900us);
}

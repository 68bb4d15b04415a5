/*
 * Checks the JSON written for cells, query and exec results and connection handles, and the
 * reading of handles and cells back from JSON. Fixed cases pin the exact text, while generated
 * numbers and strings are compared with std::to_chars and the nlohmann writer as references. The
 * readers take output of the writers as well as hand-written forms, and must refuse what does not
 * fit. The streaming test drives StreamedRows in its order of calls: watch_first, begin, row for
 * each row, then finish_as. Random inputs use fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/reader.h"
#include "core/text/utf8.h"
#include "db/connection_handle.h"
#include "db/error.h"
#include "db/json_out.h"
#include "db/records_json.h"

namespace dv::db {
namespace {

// The writer appends to its target, so each call starts from an empty string.
std::string cell_json(const CellValue& c) {
  std::string out;
  write_cell_json(out, c);
  return out;
}

// An empty detail still keeps the prefix with its colon and blank; the timeout has a fixed text
// and takes no detail.
TEST(DbErrorText, EveryKindWithItsPrefix) {
  EXPECT_EQ(DbError::connection("x").message(), "Bağlantı kurulamadı: x");
  EXPECT_EQ(DbError::query("").message(), "Sorgu çalıştırılamadı: ");
  EXPECT_EQ(DbError::authentication("x").message(), "Kimlik doğrulama başarısız: x");
  EXPECT_EQ(DbError::timeout().message(), "Bağlantı zaman aşımına uğradı");
  EXPECT_EQ(DbError::ssh_tunnel("x").message(), "SSH tüneli kurulamadı: x");
  EXPECT_EQ(DbError::proxy_tunnel("x").message(), "Proxy tüneli kurulamadı: x");
  EXPECT_EQ(DbError::driver("x").message(), "Sürücü hatası: x");
  EXPECT_EQ(DbError::session_not_found("s1").message(), "Oturum bulunamadı: s1");
  EXPECT_EQ(DbError::unknown("x").message(), "Bilinmeyen hata: x");
}

TEST(RecordsJson, Cells) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CellValue cell;
    std::string json;
  };
  // An integral double keeps ".0", because without it the value would be read back as an integer.
  // NaN and the infinities have no form in JSON and become null. Bytes are written as an array of
  // numbers, so an empty blob is [] and not an empty string.
  const Case cases[] = {
      {std::monostate{}, "null"},
      {true, "true"},
      {false, "false"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {2.0, "2.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {1e300, "1e+300"},
      {nan, "null"},
      {inf, "null"},
      {-inf, "null"},
      {std::string("a\"b\\c\nd\x01 ş"), "\"a\\\"b\\\\c\\nd\\u0001 ş\""},
      {Bytes{0, 127, 255}, "[0,127,255]"},
      {Bytes{}, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_json(c.cell), c.json);
}

TEST(RecordsJson, DoublesReadBackExactly) {
  // Includes the smallest subnormal and the largest finite double, where a digit too few would
  // give back another value.
  for (double v : {0.1 + 0.2, 1.0 / 3.0, 123456789.125, 5e-324, 1.7976931348623157e308, -2.5e-7}) {
    const auto text = cell_json(v);
    EXPECT_EQ(nlohmann::json::parse(text).get<double>(), v) << text;
  }
}

TEST(RecordsJson, DoublesAreTheShortestTextAtEveryScale) {
  // Decimals of one to seven places take a shorter way than to_chars; its
  // text is the reference, with ".0" after an integral one.
  auto reference = [](double v) {
    // 32 characters are enough, since the shortest form of a double takes at most 24, so the error
    // code needs no check.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, r.ptr);
    // An exponent already marks the number as a double: 100000.0 comes out as 1e+05 and gets no
    // ".0", whereas 123456 does.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
  };
  std::vector<double> values = {0.001,  0.0015, 0.00099999, 0.0001,   0.1 + 0.2,  1.0 / 3.0,   999999999.5,
                                1e9 + 0.5, 2251799813685.24, 225179981368.5247, 0.30000000000000004, 1.005,
                                100000.0, 123456.0, 1e15, 0.5, 8.125e-3, 4503599627370495.5};
  for (const double scale : {10.0, 100.0, 1e4, 1e6, 1e7}) {
    // Gives 20001 neighbouring decimals per scale, from -1000 to 1000 in tenths down to -0.001 to
    // 0.001 at 1e7.
    for (std::int64_t i = -10000; i <= 10000; ++i) values.push_back(static_cast<double>(i) / scale);
    // Runs 1, 10, 37, 118 and so on, to reach large numbers with few steps. The bound keeps the
    // multiplication far from overflow.
    for (std::int64_t i = 1; i < 4000000000000; i = i * 3 + 7) values.push_back(static_cast<double>(i) / scale);
  }
  // The standard fixes the sequence of this generator, so the seed gives the same values on each
  // platform.
  std::mt19937_64 bits(30);
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t b = bits();
    double v;
    // Copies the bits, since reading the integer through a double pointer would break the aliasing
    // rules.
    std::memcpy(&v, &b, sizeof v);
    values.push_back(v);
    // The shift leaves 53 bits, which a double holds exactly, and ldexp then divides by a power of
    // two from 0 to 79.
    values.push_back(std::ldexp(static_cast<double>(b >> 11), -static_cast<int>(b % 80)));  // near few places
  }
  for (const double v : values) {
    // Random bits can form NaN or an infinity, which the Cells test covers and the reference
    // cannot express.
    if (!std::isfinite(v)) continue;
    // A direct neighbour of a short decimal usually needs many more digits, so a shortcut that
    // rounds too eagerly shows up here. Stepping toward 1e300 and not toward infinity keeps the
    // largest double finite.
    for (const double x : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)}) {
      std::string ours;
      json_out::number(ours, x);
      // Hexfloat shows the exact value of x, which a rounded decimal in the message would hide.
      ASSERT_EQ(ours, reference(x)) << std::hexfloat << x;
    }
  }
}

TEST(RecordsJson, StringsMatchAReferenceWriterAtEveryPosition) {
  // Characters that need escaping or checking, at every offset of the
  // eight-byte scan, in texts of many lengths.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "ş", "€", "😀"};
  for (const auto& sp : specials) {
    for (std::size_t len = 0; len < 20; ++len) {
      // Runs up to len inclusive, so the special character also stands right at the end of the
      // text.
      for (std::size_t at = 0; at <= len; ++at) {
        std::string text = std::string(at, 'a') + sp + std::string(len - at, 'b');
        // The checked output starts with a bracket to show that the function appends and leaves
        // earlier content alone.
        std::string ours, trusted, checked = "[";
        // For valid text the three writers must agree. They differ in what they do with bad bytes:
        // this one replaces them, utf8_string expects valid input, and string_if_utf8 refuses.
        write_cell_json(ours, text);
        json_out::utf8_string(trusted, text);
        ASSERT_TRUE(json_out::string_if_utf8(checked, text));
        const auto ref = nlohmann::json(text).dump();
        ASSERT_EQ(ours, ref) << len << " " << at;
        ASSERT_EQ(trusted, ref) << len << " " << at;
        ASSERT_EQ(checked, "[" + ref) << len << " " << at;
      }
    }
  }
}

TEST(RecordsJson, BytesThatAreNotUtf8AtEveryPosition) {
  // A stray byte, a cut sequence, a surrogate and an overlong form, beside
  // a letter beyond ASCII, at every offset of the eight-byte scan.
  const std::string bad[] = {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xe2\x82", "\xf4\x90\x80\x80"};
  for (const auto& b : bad) {
    for (std::size_t len = 0; len < 20; ++len) {
      for (std::size_t at = 0; at <= len; ++at) {
        // The valid letter in front makes sure that meeting one good sequence does not end the
        // check. With at equal to len the bad bytes close the text, so a cut sequence also meets
        // the end of the input.
        const std::string text = std::string(at, 'a') + "ş" + b + std::string(len - at, 'b');
        std::string replaced, checked = "[";
        write_cell_json(replaced, text);
        // The nlohmann writer throws on invalid UTF-8 by default, so the reference gets the
        // repaired text.
        EXPECT_EQ(replaced, nlohmann::json(dv::text::to_valid_utf8(text)).dump()) << len << " " << at;
        EXPECT_FALSE(json_out::string_if_utf8(checked, text)) << len << " " << at;
        // After a refusal the output must be as it was, without a half-written string, so that the
        // caller can go on with the same buffer.
        EXPECT_EQ(checked, "[");
      }
    }
  }
}

TEST(RecordsJson, MixedTextsMatchTheReferenceWriter) {
  // Texts of up to 80 bytes pieced from letters of every length, escapes
  // and bad bytes, so that sixteen-byte blocks start and end everywhere.
  const std::string pieces[] = {"a",  "ab", "abcdefg", "ş",    "İş",   "\xdf\xbf", "€",      "😀",  "\"",
                                "\\", "\n", "\x01",    "\x7f", "\xff", "\xc3",     "\x80", "\xc0\xaf", "\xed\xa0\x80"};
  std::mt19937 pick(30);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t len = pick() % 80;
    // The order of the pieces matters: the first three are plain ASCII letters and the first
    // thirteen are valid, with the bad bytes last. A small spread therefore gives clean texts and
    // a large one mixes in errors.
    const std::size_t spread = 1 + pick() % std::size(pieces);  // some texts only of plain letters
    while (text.size() < len) text += pieces[pick() % spread];
    // Validity is judged on the finished text, because two bad pieces can join into a good one:
    // 0xC3 followed by 0x80 is a valid letter.
    const bool valid = dv::text::is_valid_utf8(text);
    std::string replaced, checked;
    write_cell_json(replaced, text);
    ASSERT_EQ(replaced, nlohmann::json(dv::text::to_valid_utf8(text)).dump()) << testing::PrintToString(text);
    ASSERT_EQ(json_out::string_if_utf8(checked, text), valid) << testing::PrintToString(text);
    // utf8_string does no repair, so it is only compared when the text is valid.
    if (!valid) continue;
    std::string trusted;
    json_out::utf8_string(trusted, text);
    ASSERT_EQ(checked, replaced);
    ASSERT_EQ(trusted, replaced);
  }
}

TEST(RecordsJson, InvalidUtf8NeverBreaksTheText) {
  std::string out;
  // The literal is split because a hex escape runs on over hex digits and would otherwise swallow
  // the "b". The stray byte and the cut sequence each become one U+FFFD.
  write_cell_json(out, std::string("a\xff" "b\xc3"));
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
}

TEST(RecordsJson, QueryResult) {
  EXPECT_EQ(query_result_to_json(QueryResult{}),
            R"({"columns":[],"rows":[],"affected_rows":0,"execution_time_ms":0})");
  QueryResult r;
  r.columns = {{"a", "BIGINT"}, {"b", std::nullopt}};
  // The last row has no cells and must still appear, as an empty array.
  r.rows = {{std::int64_t{1}, std::string("x")}, {std::monostate{}, Bytes{1}}, {}};
  r.affected_rows = 3;
  // The cast comes before the multiplication, so the product is formed in 128 bits. Its 21 digits
  // must be written in full although they do not fit 64 bits.
  r.execution_time_ms = static_cast<u128>(std::numeric_limits<std::uint64_t>::max()) * 10;
  EXPECT_EQ(query_result_to_json(std::move(r)),
            R"({"columns":[{"name":"a","data_type":"BIGINT"},{"name":"b","data_type":null}],)"
            R"("rows":[[1,"x"],[null,[1]],[]],"affected_rows":3,"execution_time_ms":184467440737095516150})");
}

TEST(RecordsJson, ExecResult) {
  EXPECT_EQ(exec_result_to_json({}), R"({"affected_rows":0,"last_insert_id":null})");
  // The largest unsigned 64-bit id must not turn negative on its way through the writer.
  EXPECT_EQ(exec_result_to_json({3, 18446744073709551615ULL}),
            R"({"affected_rows":3,"last_insert_id":18446744073709551615})");
}

TEST(RecordsJson, ConnectionHandle) {
  ConnectionHandle h;
  h.session_id = "s";
  // Absent parts are written as null and not left out, so the object has the same keys in each
  // state.
  EXPECT_EQ(write_connection_handle(h),
            R"({"session_id":"s","connected_at_ms":0,"server_version":null,"net_type":null,"tunnel":null,"proxy":null})");
  h.connected_at_ms = 1700000000000;
  h.server_version = "10.11.6-MariaDB";
  // Written as "sshtunnel", in lower case and without a separator, which is the spelling the
  // reader expects.
  h.net_type = NetType::SshTunnel;
  h.tunnel = SshTunnelInfo{"jump", 22, 40001};
  h.proxy = ProxyTunnelInfo{ProxyKind::Http, "px", 8080, 40002};
  EXPECT_EQ(write_connection_handle(h),
            R"({"session_id":"s","connected_at_ms":1700000000000,"server_version":"10.11.6-MariaDB",)"
            R"("net_type":"sshtunnel","tunnel":{"jump_host":"jump","jump_port":22,"local_port":40001},)"
            R"("proxy":{"kind":"http","proxy_host":"px","proxy_port":8080,"local_port":40002}})");
}

}  // namespace
}  // namespace dv::db

namespace dv::db {
namespace {

using Json = nlohmann::ordered_json;

// Equality of the whole handle is compared after a round trip, once with each optional part set
// and once with none.
TEST(ConnectionHandleReading, RoundTripAndOptionalForms) {
  ConnectionHandle h{"s1", 42, "10.11", NetType::Tcp, SshTunnelInfo{"j", 22, 1}, ProxyTunnelInfo{ProxyKind::Socks5, "p", 1080, 2}};
  auto back = read_connection_handle(Json::parse(write_connection_handle(h)));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, h);

  ConnectionHandle bare{"s2", 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  auto back2 = read_connection_handle(Json::parse(write_connection_handle(bare)));
  ASSERT_TRUE(back2);
  EXPECT_EQ(*back2, bare);

  // An unknown key is ignored, and optional members that are left out read like null.
  auto extra = read_connection_handle(Json::parse(R"({"session_id":"a","connected_at_ms":0,"display":"x"})"));
  ASSERT_TRUE(extra);
  EXPECT_FALSE(extra->net_type);

  // The net type may also come as an object with one key and a null value.
  auto single = read_connection_handle(Json::parse(R"({"session_id":"a","connected_at_ms":1,"net_type":{"tcp":null}})"));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->net_type, NetType::Tcp);

  // In the array form the members go by position, and the optional ones at the end may be missing.
  auto arr = read_connection_handle(Json::parse(R"(["a",5,null,"sshtunnel"])"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->net_type, NetType::SshTunnel);
}

TEST(ConnectionHandleReading, Refusals) {
  // The port 65536 is one above the 16-bit range, and net type names must match in case. The short
  // array lacks the required time, and the last one has seven entries for six members.
  const char* bad[] = {
      R"({})",
      R"({"connected_at_ms":0})",
      R"({"session_id":"a"})",
      R"({"session_id":"a","connected_at_ms":1.5})",
      R"({"session_id":"a","connected_at_ms":-1})",
      R"({"session_id":"a","connected_at_ms":1,"net_type":"TCP"})",
      R"({"session_id":"a","connected_at_ms":1,"net_type":"ssh"})",
      R"({"session_id":"a","connected_at_ms":1,"tunnel":{"jump_host":"j","jump_port":65536,"local_port":1}})",
      R"({"session_id":"a","connected_at_ms":1,"server_version":5})",
      R"(["a"])",
      R"(["a",1,null,null,null,null,null])",
  };
  for (const char* text : bad) EXPECT_FALSE(read_connection_handle(Json::parse(text))) << text;
  // A repeated key can only be seen in the text.
  auto twice = dv::json::read_text<ConnectionHandle>(R"({"session_id":"a","session_id":"b","connected_at_ms":1})");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().find("duplicate field `session_id`"), std::string::npos) << twice.error();
  // An empty object lacks two required members, and the first one is reported.
  auto missing = read_connection_handle(Json::parse("{}"));
  EXPECT_NE(missing.error().find("missing field `session_id`"), std::string::npos) << missing.error();
  auto variant = read_connection_handle(Json::parse(R"({"session_id":"a","connected_at_ms":1,"net_type":"ssh"})"));
  // The message for an unknown net type lists the accepted names, so "tcp" appears although the
  // input was "ssh".
  EXPECT_NE(variant.error().find("tcp"), std::string::npos) << variant.error();
}

}  // namespace
}  // namespace dv::db

namespace dv::db {
namespace {

TEST(CellReading, VariantsInOrderAndRefusals) {
  // The kind is not looked at for refused input, so Null there is only a filler.
  struct Case {
    const char* json;
    std::string cell;  // as written back, "!" for a refusal
    CellKind kind;
  };
  // A number without fraction or exponent is an integer as long as it fits 64 signed bits;
  // 9223372036854775808 is one too many and becomes a double. "1e3" is a double despite its whole
  // value. An array is a blob only if its elements are integers from 0 to 255.
  const Case cases[] = {
      {"null", "null", CellKind::Null},
      {"true", "true", CellKind::Bool},
      {"9223372036854775807", "9223372036854775807", CellKind::Int},
      {"-9223372036854775808", "-9223372036854775808", CellKind::Int},
      {"9223372036854775808", "9223372036854775808.0", CellKind::Float},
      {"-1", "-1", CellKind::Int},
      {"1e3", "1000.0", CellKind::Float},
      {"2.0", "2.0", CellKind::Float},
      {"\"1\"", "\"1\"", CellKind::Text},
      {"[]", "[]", CellKind::Blob},
      {"[0,127,255]", "[0,127,255]", CellKind::Blob},
      {"[256]", "!", CellKind::Null},
      {"[1.5]", "!", CellKind::Null},
      {"[-1]", "!", CellKind::Null},
      {"{}", "!", CellKind::Null},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = read_cell_value(nlohmann::ordered_json::parse(c.json));
    if (c.cell == "!") {
      ASSERT_FALSE(v);
      EXPECT_NE(v.error().find("did not match any variant"), std::string::npos) << v.error();
      continue;
    }
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(cell_kind(*v), c.kind);
    std::string out;
    write_cell_json(out, *v);
    EXPECT_EQ(out, c.cell);
  }
  auto list = dv::json::read_text<CellList>(R"([1, "a", [2], null])");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->cells.size(), 4u);
  // One unreadable element refuses the whole list; it is not skipped.
  EXPECT_FALSE(dv::json::read_text<CellList>(R"([1, {}])"));
  auto meta = dv::json::read_text<ColumnMeta>(R"({"name":"a","data_type":null})");
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->data_type);
  EXPECT_FALSE(dv::json::read_text<ColumnMeta>(R"({"name":"a","data_type":1})"));
}

// A streamed result's first rows are told once they are in: at ROWS rows,
// at fewer once their text passes BYTES, again every ROWS rows while the
// listener says not yet, and never for a result that stays below both.
TEST(StreamedRowsTest, FirstRowsAreToldOnceTheyAreIn) {
  struct Case {
    const char* name;
    int rows;              // written
    std::uint64_t first;   // watch_first's rows
    std::size_t bytes;     // and bytes
    int refusals;          // times the listener answers "not yet"
    std::vector<std::uint64_t> told;  // the row counts it hears, in order
  };
  // When refused, the listener hears the same three rows again, so the counts stay 3. In the last
  // case the header takes 84 bytes and the first row 16, together 100; the second row with its
  // comma makes 117, which passes 110 before the limit of five rows is reached.
  const Case cases[] = {
      {"at the row count", 10, 3, 1 << 20, 0, {3}},
      {"asked again while refused", 10, 3, 1 << 20, 2, {3, 3, 3}},
      {"a short result is never told", 2, 3, 1 << 20, 0, {}},
      {"the bytes come first", 10, 5, 110, 0, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "prefix:";
    StreamedRows rows(out);
    std::vector<std::uint64_t> told;
    std::vector<std::string> texts;
    int refusals = c.refusals;
    rows.watch_first(c.first, c.bytes, [&](std::string_view text, std::uint64_t n) {
      told.push_back(n);
      // The view is copied because it need not stay valid after the call, while out keeps growing.
      texts.emplace_back(text);
      // Answers false as often as the case asks and then true: with 2 refusals the calls return
      // false, false, true, after which no further call may come.
      return refusals-- <= 0;
    });
    rows.begin({ColumnMeta{"n", std::string("INT")}, ColumnMeta{"t", std::string("TEXT")}});
    for (int i = 0; i < c.rows; ++i) {
      Row row{CellValue{std::int64_t{i}}, CellValue{std::string("ten chars!")}};
      rows.row(row);
    }
    rows.finish_as(static_cast<std::uint64_t>(c.rows), 7);
    EXPECT_EQ(told, c.told);
    // The early text stops after a row, with the array still open. Adding the tail must turn it
    // into a complete result, which also shows that it does not contain the prefix of out.
    for (std::size_t k = 0; k < told.size(); ++k) {
      std::string closed = texts[k];
      write_query_result_tail(closed, told[k], 0);
      const auto early = nlohmann::json::parse(closed);
      ASSERT_EQ(early["rows"].size(), told[k]);
      EXPECT_EQ(early["rows"][0], nlohmann::json::parse(R"([0,"ten chars!"])"));
    }
    // Skips the seven characters of "prefix:", which the streamed rows must have left in place.
    const auto whole = nlohmann::json::parse(out.substr(7));
    EXPECT_EQ(whole["rows"].size(), static_cast<std::size_t>(c.rows));
    EXPECT_EQ(whole["affected_rows"], c.rows);
  }
  // A result begun with no rows keeps its columns.
  std::string empty;
  StreamedRows none(empty);
  none.begin({ColumnMeta{"a", std::nullopt}});
  // The arguments are the affected rows and then the execution time, as the text below shows.
  none.finish_as(0, 1);
  EXPECT_EQ(empty, R"({"columns":[{"name":"a","data_type":null}],"rows":[],"affected_rows":0,"execution_time_ms":1})");
}

}  // namespace
}  // namespace dv::db

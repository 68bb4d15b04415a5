// Reading packs back: the record rules of the JSON members, the archive's
// texts for missing, damaged and odd members, and the inspection the page
// is shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "dbpack/pack_load.h"
#include "dbpack/pack_members.h"
#include "dbpack/pack_writer.h"
#include "dbpack/restore_options.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "unit/dbpack/zip_fixture.h"

namespace dv::dbpack {
namespace {

namespace fs = std::filesystem;
using test::Member;
using test::write_zip;

// Only a few optional members are set here, so the rest show how an absent value is written and
// read.
ServerInfo sample_source() {
  ServerInfo s;
  s.engine = "mariadb";
  s.version = "10.11.6-MariaDB";
  s.host = "db.example";
  s.port = 3306;
  s.lower_case_table_names = 0;
  return s;
}

// The text comes from the real manifest writer, so its spacing is the writer's. The replacements
// further down search for pieces such as "size": 3 exactly as written here.
std::string manifest_text() {
  PackManifest m;
  m.created_at = "2026-01-02T03:04:05+03:00";
  m.source = sample_source();
  PackDatabaseEntry d;
  d.name = "shop";
  d.slug = "shop";
  d.tables = 2;
  m.databases.push_back(d);
  // The digest has 64 characters, the length of a SHA-256 in hex; no test compares it with a real
  // member.
  m.files.push_back({"databases/shop/00_header.sql", 3, std::string(64, 'a')});
  return *pack_manifest_json(m);
}

// Each rule once, for the record it shows best on.
TEST(PackRecordReader, RulesOfTheJsonMembers) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: it reads
  };
  const std::string info = R"("engine":"mysql","version":"8.0","host":"h","port":1)";
  // Columns count characters up to the point where the error is noticed. The object lacking its
  // port is 45 characters long and fails at its closing brace. In the doubled host, the brace and
  // the four members take 53 characters, and the comma with the second "host" reaches 60. Unknown
  // members such as x are skipped, and the array form may stop once the required port is given.
  const std::vector<Case> server_cases{
      {"optional members null or missing", "{" + info + R"(,"os":null,"lowerCaseTableNames":-1,"x":[{"y":1}]})", ""},
      {"required one missing", R"({"engine":"mysql","version":"8.0","host":"h"})", "missing field `port` at line 1 column 45"},
      {"twice", "{" + info + R"(,"host":"g"})", "duplicate field `host` at line 1 column 60"},
      {"port out of range", R"({"engine":"a","version":"b","host":"h","port":65536})", "invalid value: integer `65536`, expected u16"},
      {"negative port", R"({"engine":"a","version":"b","host":"h","port":-1})", "invalid value: integer `-1`, expected u16"},
      {"fraction", R"({"engine":"a","version":"b","host":"h","port":1.0})", "invalid type: floating point `1.0`, expected u16"},
      {"null for a required text", R"({"engine":null,"version":"b","host":"h","port":1})", "invalid type: null, expected a string"},
      {"array form", R"(["mysql","8.0",null,"h",3306])", ""},
      {"short array", R"(["mysql","8.0",null,"h"])", "invalid length 4, expected struct ServerInfo with 14 elements"},
      {"a text", R"("mysql")", "invalid type: string \"mysql\", expected struct ServerInfo"},
      {"trailing", "{" + info + "} x", "trailing characters"},
      {"byte-order mark", "\xEF\xBB\xBF{" + info + "}", "expected value"},
  };
  for (const auto& c : server_cases) {
    auto r = dv::json::read_text<ServerInfo>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.what;
      // The expected text is a prefix, so rows may leave out the position; the next check still
      // demands that one is given.
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.what << ": " << r.error();
      EXPECT_NE(r.error().find(" at line "), std::string::npos) << c.what << ": " << r.error();
    }
  }

  // A step's args take any value to depth 127 and come back as written.
  auto nested = [](int depth) {
    // The plan object, its steps array and the step object already take three levels. 124 brackets
    // therefore reach depth 127 and read, while 125 reach 128 and are refused.
    std::string open(static_cast<std::size_t>(depth), '['), close(static_cast<std::size_t>(depth), ']');
    return R"({"steps":[{"id":1,"title":"t","stepType":"x","args":)" + open + close + "}]}";
  };
  auto deep = dv::json::read_text<RestorePlan>(nested(124));
  ASSERT_TRUE(deep) << deep.error();
  EXPECT_FALSE(deep->steps[0].optional);
  auto too_deep = dv::json::read_text<RestorePlan>(nested(125));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().rfind("recursion limit exceeded", 0), 0u) << too_deep.error();
  auto args = dv::json::read_text<RestorePlan>(R"({"steps":[{"id":1,"title":"t","stepType":"x","args":{"b":[1,{"c":null}],"a":"ş"}}]})");
  ASSERT_TRUE(args);
  // Members the input lacked are written out as null or false, and args keeps b before a: the
  // order of the input, not the alphabet.
  EXPECT_EQ(dv::json::write(args->steps[0]).dump(),
            R"({"id":1,"title":"t","database":null,"stepType":"x","file":null,"dir":null,"optional":false,"args":{"b":[1,{"c":null}],"a":"ş"}})");
  EXPECT_EQ(dv::json::read_text<RestorePlan>("{}").error(), "missing field `steps` at line 1 column 2");

  // Manifest: defaults of a database entry, null lists refused, formats of
  // the version.
  std::string m = manifest_text();
  auto read = dv::json::read_text<PackManifest>(m);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->databases[0].tables, 2u);
  // Works on a copy, so the edits don't add up. If the text is not found, replace() at npos throws
  // std::out_of_range, so a change in the writer's format cannot turn these checks into tests of
  // an unedited manifest.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = m;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // The reader checks the type of the version, not its value: the number 2 reads, the text "1"
  // does not.
  EXPECT_TRUE(dv::json::read_text<PackManifest>(with("\"formatVersion\": 1", "\"formatVersion\": 2")));
  EXPECT_EQ(dv::json::read_text<PackManifest>(with("\"formatVersion\": 1", "\"formatVersion\": \"1\"")).error().rfind("invalid type: string \"1\", expected u32", 0), 0u);
  // A list must be present as a list; null does not stand for an empty one.
  EXPECT_EQ(dv::json::read_text<PackManifest>(with("\"triggerOrder\": []", "\"triggerOrder\": null")).error().rfind("invalid type: null, expected a sequence", 0), 0u);
  // Removes both optional lines. The offset is searched in a second, equal copy, so it fits the
  // first one, and 18 is the length of "collation": null, with its quotes and comma. The blank
  // lines left behind are plain JSON whitespace.
  auto short_entry = dv::json::read_text<PackManifest>(
      with("\"charset\": null,", "").replace(with("\"charset\": null,", "").find("\"collation\": null,"), 18, ""));
  ASSERT_TRUE(short_entry) << short_entry.error();
  EXPECT_FALSE(short_entry->databases[0].charset);
  EXPECT_EQ(dv::json::read_text<PackManifest>(with("\"size\": 3", "\"size\": -3")).error().rfind("invalid value: integer `-3`, expected u64", 0), 0u);

  // The restore's options: two required, array forms of two to five.
  EXPECT_EQ(dv::json::read_text<RestoreOptions>(R"({"stopOnError":true})").error().rfind("missing field `dropExisting`", 0), 0u);
  // In array form the values go by position: the first is stop_on_error, and the members after the
  // second take their defaults.
  auto two = dv::json::read_text<RestoreOptions>(R"([false,true])");
  ASSERT_TRUE(two);
  EXPECT_FALSE(two->stop_on_error);
  EXPECT_TRUE(two->collation_mappings.empty());
  EXPECT_EQ(dv::json::read_text<RestoreOptions>(R"([true])").error().rfind("invalid length 1, expected struct RestoreOptions with 5 elements", 0), 0u);
  // Six values for five members. This value is already parsed and has no text positions, so the
  // message can be compared whole.
  auto five = dv::json::read_json<RestoreOptions>(nlohmann::ordered_json::parse(R"([true,false,["a"],{"x":"y"},true,1])"));
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error(), "invalid length 6, expected fewer elements in array");
}

// GoogleTest makes a new fixture object for each test, so each one gets its own directory and the
// fixed file names cannot collide.
class PackLoadTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return dir_.path() / name; }
  dv::test::TempDir dir_;
};

TEST_F(PackLoadTest, FailuresOfTheArchiveAndItsManifest) {
  const std::string m = manifest_text();
  std::string crc = m;
  write_zip(file("crc.dbpack"), {{"manifest.json", m}});
  {  // one byte of the stored manifest changed: its CRC no longer matches
    // The member's name and text are found in the raw bytes because they are stored uncompressed.
    // Swapping one letter for another keeps the length, so the archive's offsets stay right and
    // only the checksum disagrees.
    std::string bytes = dv::test::read_file(file("crc.dbpack"));
    const auto at = bytes.find("\"createdAt\"");
    bytes[at + 1] = 'C';
    std::ofstream(file("crc.dbpack"), std::ios::binary) << bytes;
  }
  dv::test::write_file(file("text.dbpack"), "düz metin");
  // A ZIP archive with no members is just its 22-byte end record: the 4-byte signature and 18 zero
  // bytes. It opens as an archive and fails later, for its missing manifest.
  dv::test::write_file(file("empty.dbpack"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // Member names are compared with their case, so this counts as having no manifest.
  write_zip(file("capital.dbpack"), {{"Manifest.json", m}});
  write_zip(file("bom.dbpack"), {{"manifest.json", "\xEF\xBB\xBF" + m}});
  // The byte 0xFE occurs nowhere in valid UTF-8, so the member fails as text before any JSON is
  // parsed.
  write_zip(file("latin1.dbpack"), {{"manifest.json", "{\"a\": \"\xFE\"}"}});
  // One byte over the limit. Blanks alone would be a parse error, so the expected size message
  // also shows that the limit is checked first.
  write_zip(file("big.dbpack"), {{"manifest.json", std::string(kJsonMemberLimit + 1, ' ')}}, false);
  write_zip(file("duplicate.dbpack"), {{"manifest.json", "{\"formatVersion\": 1, \"formatVersion\": 1}"}});
  {  // a pack that a cancelled full backup left: members, no manifest
    auto w = PackWriter::create(file("cancelled.dbpack").string(), 1);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_member("databases/a/00_header.sql", "x"));
    // abandon() hands back the path of the unfinished archive. It is moved to the pack's name to
    // be opened like any other pack.
    const std::string partial = w->abandon();
    fs::rename(partial, file("cancelled.dbpack"));
  }

  struct Case {
    std::string file, error;
  };
  const std::string not_found = "manifest.json okunamadı: Arşivde 'manifest.json' bulunamadı: specified file not found in archive";
  // The messages fall into three stages: the archive cannot be opened, the manifest cannot be read
  // out of it, or its text cannot be parsed. The parse rows give only the start of the message,
  // since what follows depends on the position.
  for (const auto& c : std::vector<Case>{
           {"yok.dbpack", "Paket dosyası açılamadı: No such file or directory"},
           {"text.dbpack", "Geçersiz .dbpack ZIP arşivi: Not a zip archive"},
           {"empty.dbpack", not_found},
           {"capital.dbpack", not_found},
           {"cancelled.dbpack", not_found},
           {"crc.dbpack", "manifest.json okunamadı: 'manifest.json' okunamadı: Invalid checksum"},
           {"latin1.dbpack", "manifest.json okunamadı: 'manifest.json' okunamadı: stream did not contain valid UTF-8"},
           {"big.dbpack", "manifest.json okunamadı: 'manifest.json' okunamadı: 64 MiB sınırını aşıyor"},
           {"bom.dbpack", "manifest.json ayrıştırılamadı: "},
           {"duplicate.dbpack", "manifest.json ayrıştırılamadı: duplicate field `formatVersion` at line 1 column "},
       }) {
    auto r = load_pack(file(c.file).string());
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.file << ": " << r.error();
  }
}

TEST_F(PackLoadTest, TheInspectionToleratesItsOtherMembers) {
  const std::string m = manifest_text();
  // One step, so a plan that was read can be told from the empty one used in its place.
  const std::string plan = R"({"steps": [{"id": 1, "title": "Veritabanı oluştur: shop", "stepType": "create_database", "database": "shop", "args": {"charset": "utf8mb4"}}]})";
  struct Case {
    const char* what;
    std::vector<Member> members;
    std::string engine;   // of serverInfo
    std::size_t steps;
  };
  // The manifest names mariadb as its source and the good server_info.json says mysql, so the
  // engine shows which of the two was used. A server_info.json that is missing or breaks a record
  // rule falls back to the manifest's source; a bad plan becomes one without steps.
  for (const auto& c : std::vector<Case>{
           {"all three", {{"manifest.json", m}, {"server_info.json", *server_info_json([] { auto s = sample_source(); s.engine = "mysql"; return s; }())}, {"restore_plan.json", plan}}, "mysql", 1},
           {"neither", {{"manifest.json", m}}, "mariadb", 0},
           {"a server without port", {{"manifest.json", m}, {"server_info.json", R"({"engine":"x","version":"1","host":"h"})"}}, "mariadb", 0},
           {"a port above 65535", {{"manifest.json", m}, {"server_info.json", R"({"engine":"x","version":"1","host":"h","port":70000})"}}, "mariadb", 0},
           {"a plan without steps", {{"manifest.json", m}, {"restore_plan.json", "{}"}}, "mariadb", 0},
           {"a plan that is not JSON", {{"manifest.json", m}, {"restore_plan.json", "{"}}, "mariadb", 0},
       }) {
    write_zip(file("p.dbpack"), c.members);
    auto r = load_pack(file("p.dbpack").string());
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->server_info.engine, c.engine) << c.what;
    EXPECT_EQ(r->plan.steps.size(), c.steps) << c.what;
    // Members that could not be parsed still count as files of the pack.
    EXPECT_EQ(r->file_count, c.members.size()) << c.what;
    EXPECT_EQ(r->total_size_bytes, fs::file_size(file("p.dbpack"))) << c.what;

    // A restore refuses what the inspection passes over.
    auto strict = open_pack(file("p.dbpack").string(), PlanRule::Required);
    // The row with a usable plan has no refusal to check; every other row expects zero steps and
    // goes on.
    if (c.steps) continue;
    ASSERT_FALSE(strict) << c.what;
    // The rows list the plan last when they have one, so a lone manifest or another last name
    // means it is absent. The two cases have different messages: not found, or found but not
    // parsed.
    const bool absent = c.members.size() < 2 || c.members.back().name != "restore_plan.json";
    EXPECT_EQ(strict.error().rfind(absent ? "restore_plan.json okunamadı: Arşivde 'restore_plan.json' bulunamadı: "
                                          : "restore_plan.json ayrıştırılamadı: ", 0), 0u) << c.what << ": " << strict.error();
  }
}

// Members are written in the order that lets the manifest describe the others: it goes last
// because it lists them.
TEST_F(PackLoadTest, AWrittenPackInspectsAsTheWriterRecordedIt) {
  auto w = PackWriter::create(file("w.dbpack").string(), 1);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write_member("databases/müşteri/00_header.sql", std::string(kDumpHeader)));
  ASSERT_TRUE(w->write_member("server_info.json", *server_info_json(sample_source())));
  ASSERT_TRUE(w->write_member("restore_plan.json", *restore_plan_json({})));
  PackManifest m;
  m.created_at = "2026-01-02T03:04:05+03:00";
  m.source = sample_source();
  // Taken before the manifest itself is written, so the list holds three files and not the
  // manifest. The archive then has 3 + 1 = 4 members, which is the sum checked below.
  m.files = w->files();
  ASSERT_TRUE(w->write_member("manifest.json", *pack_manifest_json(m)));
  ASSERT_TRUE(w->finish());

  auto r = load_pack(file("w.dbpack").string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->file_count, m.files.size() + 1);
  EXPECT_EQ(r->manifest.files[0].path, "databases/müşteri/00_header.sql");
  const auto reply = dv::json::write(*r);
  // An optional value that was never set reaches the reply as null instead of being left out.
  EXPECT_EQ(reply["serverInfo"]["versionComment"], nullptr);
  // An empty plan is written as an empty array, not as null.
  EXPECT_EQ(reply["plan"]["steps"], nlohmann::ordered_json::array());
  EXPECT_EQ(reply["totalSizeBytes"], fs::file_size(file("w.dbpack")));
  std::vector<std::string> keys;
  for (const auto& [k, v] : reply.items()) keys.push_back(k);
  // The order of the keys is compared too; ordered_json keeps them as they were inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"manifest", "serverInfo", "plan", "fileCount", "totalSizeBytes"}));

  // The archive as read after the writer: each member through its CRC.
  auto opened = open_pack(file("w.dbpack").string(), PlanRule::Required);
  ASSERT_TRUE(opened) << opened.error();
  std::string header;
  // The text is gathered with append, so the test holds whether the member arrives in one block or
  // in several.
  ASSERT_TRUE(opened->archive.stream("databases/müşteri/00_header.sql", [&](std::string_view b) -> dv::Expected<void> {
    header.append(b);
    return {};
  }));
  EXPECT_EQ(header, kDumpHeader);
  EXPECT_EQ(opened->archive.declared_size("databases/müşteri/00_header.sql"), kDumpHeader.size());
  EXPECT_FALSE(opened->archive.declared_size("databases/müşteri/../00_header.sql"));
}

// A pack told not to replace keeps a file made at its path while it was
// written; the finished archive stays beside it.
TEST_F(PackLoadTest, APackToldNotToReplaceKeepsAFileMadeMeanwhile) {
  // Nothing exists at the path yet, so create() succeeds even with Existing::refuse. The file that
  // appears before finish() is what the rule has to catch.
  auto w = PackWriter::create(file("sonra.dbpack").string(), 1, dv::folders::Existing::refuse);
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE(w->write_member("server_info.json", *server_info_json(sample_source())));
  dv::test::write_file(file("sonra.dbpack"), "başkasının");
  // Failing here must leave both files alone: the other one keeps its text, and the archive stays
  // under its partial path, where the user can still get at it.
  auto r = w->finish();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Paket arşivi tamamlanamadı: dosya zaten var");
  EXPECT_EQ(dv::test::read_file(file("sonra.dbpack")), "başkasının");
  EXPECT_TRUE(fs::exists(w->partial_path()));
}

}  // namespace
}  // namespace dv::dbpack

// The bytes of a one-database pack at a fixed time against the checked-in
// file, and that file as libzip, zipinfo and Python's zipfile read it. A
// change to the archive's layout, a member's text or the closing members
// shows here as a diff of the golden (DV_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbpack/insert_rows.h"
#include "dbpack/pack_load.h"
#include "dbpack/pack_members.h"
#include "dbpack/pack_writer.h"
#include "dbpack/slug.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "unit/dbpack/zip_fixture.h"

namespace dv::dbpack {
namespace {

namespace fs = std::filesystem;
using dv::db::Bytes;
using dv::db::CellValue;

// Passed to close_pack in place of the current time; with a running clock the archive's bytes
// would differ on every run.
constexpr std::string_view kCreatedAt = "2026-01-02T03:04:05+03:00";

// Without DV_SOURCE_DIR the path is relative to the working directory, so the test then has to run
// from the source root.
fs::path golden_path() {
  const char* source = std::getenv("DV_SOURCE_DIR");
  return fs::path(source ? source : ".") / "tests/unit/dbpack/golden/one_database.dbpack";
}

// Fixed values instead of a live server's, so the members built from them come out the same on
// every machine. The backup time is the same instant as kCreatedAt, written in UTC: 03:04:05 at
// +03:00 is 00:04:05.
ServerInfo source_server() {
  ServerInfo s;
  s.engine = "mariadb";
  s.version = "10.11.6-MariaDB";
  s.version_comment = "Debian 12";
  s.host = "db.example";
  s.port = 3306;
  s.server_charset = "utf8mb4";
  s.server_collation = "utf8mb4_turkish_ci";
  s.time_zone = "SYSTEM";
  s.sql_mode = "STRICT_TRANS_TABLES";
  s.lower_case_table_names = 0;
  s.max_allowed_packet = 16777216;
  s.backup_taken_at = "2026-01-02T00:04:05+00:00";
  s.backup_tool_version = std::string(kToolVersionText);
  return s;
}

// The database "dükkan" with one table "sipariş" of three rows, as the
// dump lays out its members and steps.
struct Fixture {
  std::vector<std::pair<std::string, std::string>> members;
  std::vector<RestoreStep> steps;
  PackDatabaseEntry entry;
};

// Builds by hand what a dump would hand to the pack writer. Names with Turkish letters run through
// slugs, paths, SQL and step titles, so a slip in their UTF-8 handling changes the golden.
Fixture one_database() {
  Fixture f;
  SlugNames slugs;
  f.entry.name = "dükkan";
  f.entry.slug = slugs.slug_for(f.entry.name);
  f.entry.charset = "utf8mb4";
  f.entry.collation = "utf8mb4_turkish_ci";
  f.entry.tables = 1;
  const std::string base = "databases/" + f.entry.slug + "/";
  InsertStatements rows("`sipariş`", "`id`, `not`, `tutar`, `imza`");
  // The rows gather the awkward cells: a quote, a backslash and a newline in one text, NULLs, a
  // double too large for plain int64 range, a zero byte, and a blob that is empty rather than
  // NULL.
  for (const auto& row : std::vector<dv::db::Row>{
           {std::int64_t{1}, std::string("çay'ın \\ yanında\n"), 12.5, Bytes{0x00, 0xFF}},
           {std::int64_t{2}, std::monostate{}, 1e21, Bytes{}},
           {std::int64_t{3}, std::string("\x1a\"şeker\""), -0.25, std::monostate{}}})
    rows.add_row(row);
  // Three rows are far below the limits that close a statement, so it stays open until finish()
  // ends it. The buffer may be read only after that.
  rows.finish();
  // A fresh SlugNames keeps table names apart from database names, so a table that shares a
  // database's slug gets no number on that account.
  const std::string data = base + "03_data/" + SlugNames().slug_for("sipariş") + ".sql";
  f.members = {
      {base + "00_header.sql", std::string(kDumpHeader)},
      {base + "01_create_database.sql",
       "CREATE DATABASE IF NOT EXISTS `dükkan` /*!40100 DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci "
       "*/;\nUSE `dükkan`;"},
      {base + "02_tables.sql", "DROP TABLE IF EXISTS `sipariş`;\nCREATE TABLE `sipariş` (\n  `id` int(11) NOT NULL,\n"
                               "  `not` text DEFAULT NULL,\n  `tutar` double DEFAULT NULL,\n  `imza` blob DEFAULT "
                               "NULL,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\n" +
                                   std::string(kStatementSeparator)},
      {data, rows.buffer()},
      {base + "04_views.sql", ""},
      {base + "05_routines.sql", ""},
      {base + "06_triggers.sql", ""},
      {base + "07_events.sql", ""},
      {base + "99_footer.sql", std::string(kDumpFooter)},
  };
  // Only create_database steps get args; the others keep the default. The test looks at
  // s.step_type because the parameter has been moved from by then.
  auto step = [&](std::uint32_t id, std::string title, std::string type, std::optional<std::string> file) {
    RestoreStep s;
    s.id = id;
    s.title = std::move(title);
    s.database = f.entry.name;
    s.step_type = std::move(type);
    s.file = std::move(file);
    if (s.step_type == "create_database") {
      s.args = dv::json::Json::object();
      s.args["charset"] = "utf8mb4";
      s.args["collation"] = "utf8mb4_turkish_ci";
    }
    f.steps.push_back(std::move(s));
  };
  step(1, "Veritabanı oluştur: dükkan", "create_database", base + "01_create_database.sql");
  step(2, "Tabloları oluştur: dükkan", "exec_sql", base + "02_tables.sql");
  step(3, "Veri yükle: dükkan.sipariş", "exec_sql", data);
  step(4, "Oturum ayarlarını sıfırla: dükkan", "exec_sql", base + "99_footer.sql");
  // The verify step has no member to run, hence no file.
  step(5, "Yedeği doğrula: dükkan", "verify", std::nullopt);
  return f;
}

// Python's zipfile: every CRC, and every line of checksums.sha256 against
// the member it names.
constexpr const char* kZipfileCheck = R"(
import hashlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad: sys.exit("bad CRC: " + bad)
for line in z.read("checksums.sha256").decode().splitlines():
    digest, name = line.split("  ", 1)
    if hashlib.sha256(z.read(name)).hexdigest() != digest: sys.exit("bad digest: " + name)
print(len(z.namelist()))
)";

TEST(PackGolden, OneDatabaseAtAFixedTimeIsTheCheckedInFile) {
  dv::test::TempDir dir;
  const fs::path out = dir.path() / "one.dbpack";
  const Fixture f = one_database();
  {
    // The enclosing block ends the writer's life before the archive is read back.
    auto writer = PackWriter::create(out.string(), 2);
    ASSERT_TRUE(writer) << writer.error();
    // The writing order is part of the golden's bytes, so reordering the members changes the file
    // even when their texts stay the same.
    for (const auto& [name, bytes] : f.members) ASSERT_TRUE(writer->write_member(name, bytes));
    auto closed = close_pack(*writer, source_server(), default_pack_options(), {f.entry}, f.steps, kCreatedAt);
    ASSERT_TRUE(closed) << closed.error();
    ASSERT_TRUE(writer->finish());
  }
  const std::string bytes = dv::test::read_file(out);
  // Rewriting comes before the comparison, so a run that updates the golden compares the new file
  // with itself.
  if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(golden_path(), bytes);
  // Compared inside EXPECT_TRUE, so a mismatch prints the short message instead of two binary
  // archives.
  EXPECT_TRUE(bytes == dv::test::read_file(golden_path()))
      << "the pack differs from " << golden_path() << "; DV_UPDATE_GOLDEN=1 rewrites it";

  auto members = test::read_zip(out);
  // Looking up a missing name yields an empty text, which would match the empty views, routines,
  // triggers and events members. The count below is what catches one of those missing.
  for (const auto& [name, text] : f.members) EXPECT_EQ(members[name], text) << name;
  const std::vector<std::string> closing = {"server_info.json", "restore_plan.json", "restore_readme.txt",
                                            "checksums.sha256", "manifest.json"};
  for (const auto& name : closing) EXPECT_TRUE(members.count(name)) << name;
  // 9 members from the fixture and 5 closing ones make the 14 that the other readers are asked
  // about below.
  EXPECT_EQ(members.size(), f.members.size() + closing.size());
  EXPECT_NE(members["restore_readme.txt"].find(std::string("Oluşturulma Tarihi: ") + std::string(kCreatedAt)),
            std::string::npos);

  auto listed = dv::test::run_process({"zipinfo", "-t", out.string()}, "");
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // rfind with start 0 matches only at the beginning, so this is a prefix test; the sizes that
  // follow in the totals line are left open.
  EXPECT_EQ(listed.out.rfind("14 files,", 0), 0u) << listed.out;
  // sys.exit with a text ends Python with status 1 and puts the text on stderr, which is what the
  // next check prints.
  auto checked = dv::test::run_process({"python3", "-c", kZipfileCheck, out.string()}, "");
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_EQ(checked.out, "14\n");

  // Last, the pack goes through the project's own reader, which must agree on the time, the host,
  // the number of steps and the 14 members.
  auto inspected = load_pack(out.string());
  ASSERT_TRUE(inspected) << inspected.error();
  EXPECT_EQ(inspected->manifest.created_at, kCreatedAt);
  EXPECT_EQ(inspected->server_info.host, "db.example");
  EXPECT_EQ(inspected->plan.steps.size(), f.steps.size());
  EXPECT_EQ(inspected->file_count, 14u);
}

}  // namespace
}  // namespace dv::dbpack

// The texts that other programs read, read by those programs: the cleanup
// line and the command lines by bash, the JSON by jq, the CSV by the import's
// reader, the SVG by xmllint.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "import/csv/csv_reader.h"
#include "sql_text/backup_texts.h"
#include "sql_text/copy_masking.h"
#include "sql_text/outlines.h"
#include "sql_text/placing.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::sql_text {
namespace {

namespace fs = std::filesystem;

// Makes one single-quoted shell word for the lines the tests build themselves, such as the cd into
// a temporary folder. append_single_quoted_inside writes only the inside, so both outer quotes are
// added here.
std::string quoted(const std::string& s) {
  std::string out = "'";
  append_single_quoted_inside(out, s);
  return out + "'";
}

dv::test::ProcessResult bash(const std::string& line) { return dv::test::run_process({"bash", "-c", line}, ""); }

// Ages are counted back from a fixed instant, not from the clock: 100 gives 1699999900. Files
// written in the same moment therefore still have a known order, which matters because the cleanup
// line keeps the newest. A failed ASSERT_EQ leaves only this function; the calling test goes on.
void touch(const fs::path& p, long age_seconds) {
  dv::test::write_file(p, "x");
  const timespec now{1700000000 - age_seconds, 0};
  const timespec times[2] = {now, now};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Relative paths in a set make the comparison independent of the order in which the tree is
// walked. Folders are left out, so a subfolder emptied by the cleanup is no difference.
std::set<std::string> files_below(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// Names with a blank, a quote and a line feed, in subfolders, beside an
// unrelated file "a" that splitting "a b.dbpack" at its blank would name.
TEST(CleanupLine, DeletesExactlyTheFilesBeyondKeep) {
  const std::vector<std::string> packs = {"new.dbpack", "a b.dbpack", "sub/it's.dbpack", "line\nfeed.dbpack",
                                          "sub/deep/old.dbpack", "oldest.dbpack"};  // newest first
  const std::vector<std::string> others = {"a", "b.dbpack.txt", "sub/notes"};
  // The list has six packs: 0 deletes them all, 2 and 5 cut inside the list, and 9 is beyond it,
  // so nothing may go.
  for (const std::int64_t keep : {std::int64_t{0}, std::int64_t{2}, std::int64_t{5}, std::int64_t{9}}) {
    dv::test::TempDir tmp;
    // The blank and the quotes in the folder name put the quoting of the path itself to the test.
    const fs::path dir = tmp.path() / "yedek 'x'";
    for (std::size_t i = 0; i < packs.size(); ++i) touch(dir / packs[i], static_cast<long>(100 * (i + 1)));
    // One second old, these are newer than any pack. If the name filter let them in, they would
    // take places among the kept files and a pack that should stay would be deleted.
    for (const auto& o : others) touch(dir / o, 1);
    const auto r = bash(cleanup_old_backups_sql(dir.string(), keep));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> want(others.begin(), others.end());
    for (std::size_t i = 0; i < packs.size() && i < static_cast<std::size_t>(keep); ++i) want.insert(packs[i]);
    EXPECT_EQ(files_below(dir), want) << "keep " << keep;
  }
}

// find takes an argument that begins with a dash as part of its expression and, given no path,
// searches the current folder. kept.dbpack lies there to show that the line reached only the
// folder named -delete.
TEST(CleanupLine, DirectoryBeginningWithDashStaysAPath) {
  dv::test::TempDir tmp;
  touch(tmp.path() / "work" / "kept.dbpack", 10);
  touch(tmp.path() / "work" / "-delete" / "x.dbpack", 10);
  touch(tmp.path() / "work" / "-delete" / "y.dbpack", 20);
  // The && matters: after a failed cd the cleanup would otherwise run in whatever folder the test
  // was started from.
  const auto r = bash("cd " + quoted((tmp.path() / "work").string()) + " && " + cleanup_old_backups_sql("-delete", 1));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(files_below(tmp.path() / "work"), (std::set<std::string>{"kept.dbpack", "-delete/x.dbpack"}));
}

// Each value arrives as one word; nothing in it runs.
TEST(CommandLines, EachValueIsOneWord) {
  const std::vector<std::string> values = {"plain/x.dbpack", "a b", "it's", "$(touch pwned)", "x;y`z`", "", "l\nf",
                                           "ş", "*", "-x", "--plugin-dir=/tmp", "a=b,c:d@e%f+g"};
  dv::test::TempDir tmp;
  // Body of a shell function: a for without a list walks the function's own arguments, and each is
  // printed in brackets. A value split at a blank would show as two bracket pairs.
  const std::string words = "for a; do printf '[%s]' \"$a\"; done";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& v = values[i];
    // Bash looks up functions before programs on the path, so the command line calls this function
    // and its arguments can be read from the output.
    const std::string line = "cd " + quoted(tmp.path().string()) + " && dravolin-backup() { " + words + "; }; " +
                             build_partial_restore_command(v, v, v);
    const auto r = bash(line);
    ASSERT_EQ(r.exit_code, 0) << line << r.err;
    EXPECT_EQ(r.out, "[restore][--file][" + v + "][--table][" + v + "][--target-db][" + v + "]") << line;

    // The value names the output file too, where it can name a file here.
    const bool file_name = !v.empty() && v[0] != '-' && v.find('/') == std::string::npos;
    // Other values get a plain name with a blank in it: plain/x.dbpack, whose slash would point
    // into a folder, becomes "dump 0".
    const std::string out_name = file_name ? v : "dump " + std::to_string(i);
    const std::string dump = "cd " + quoted(tmp.path().string()) + " && mysqldump() { " + words + "; }; " +
                             export_masked_dump_command(v, out_name);
    const auto d = bash(dump);
    ASSERT_EQ(d.exit_code, 0) << dump << d.err;
    const std::string options_end = !v.empty() && v[0] == '-' ? "[--]" : "";
    // The redirect puts the function's output in the file, so one read checks the file's name and
    // the words passed. For -x it holds [--][-x].
    EXPECT_EQ(dv::test::read_file(tmp.path() / out_name), options_end + "[" + v + "]") << dump;
    fs::remove(tmp.path() / out_name);
  }
  // Both command lines ran after a cd into tmp, so a substitution that was carried out would have
  // left its file here.
  EXPECT_FALSE(fs::exists(tmp.path() / "pwned"));
}

// The JSON and CSV tests both expect these names back in this order. The empty name survives only
// in JSON.
const std::vector<std::string> kNames = {"plain", "a,b", "q\"x", "l\nf", "c\r\nr", "b\\s", "t\tab", "c\x01", "ş ü",
                                         "<&>", "", " lead"};

// Matches jq's @base64, so a line feed inside a name cannot be taken for the end of an output
// line.
std::string base64(const std::string& s) {
  return dv::text::base64_encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(ReadBack, JsonTextsParseWithJq) {
  dv::test::TempDir tmp;
  dv::test::write_file(tmp.path() / "tables.json", export_tables_json(kNames));
  auto r = dv::test::run_process({"jq", "-r", ".[] | @base64", (tmp.path() / "tables.json").string()}, "");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string want;
  for (const auto& n : kNames) want += base64(n) + "\n";
  EXPECT_EQ(r.out, want);

  const std::string error = "satır 1\n\"alıntı\" \\ \x1f son";
  dv::test::write_file(tmp.path() / "hook.json", build_webhook_payload("hata", "d\"b", error));
  // keys_unsorted keeps the order in which the keys were written, so the first output line also
  // fixes status, database, error.
  r = dv::test::run_process(
      {"jq", "-r", "(keys_unsorted | join(\",\")), (.[] | @base64)", (tmp.path() / "hook.json").string()}, "");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status,database,error\n" + base64("hata") + "\n" + base64("d\"b") + "\n" + base64(error) + "\n");
}

TEST(ReadBack, CsvReadsBackOneFieldPerName) {
  dv::test::TempDir tmp;
  const fs::path file = tmp.path() / "tables.csv";
  dv::test::write_file(file, export_tables_csv(kNames));
  dv::import::CsvImportOptions options;
  options.delimiter = ",";
  auto reader = dv::import::open_csv_reader(file.string(), options);
  ASSERT_TRUE(reader) << reader.error();
  auto header = dv::import::read_csv_header(**reader, true);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->headers, std::vector<std::string>{"table_name"});
  std::vector<std::string> got;
  // Records already taken while looking for the header wait in pending. They precede whatever
  // read_csv_record returns, so they are collected first to keep the order.
  for (auto& rec : header->pending) got.push_back(rec.at(0));
  while (true) {
    auto rec = dv::import::read_csv_record(**reader);
    // The result has two layers: an empty outer one is an error, an empty inner one is the end of
    // the file. The outer must be checked before it is dereferenced.
    ASSERT_TRUE(rec) << rec.error();
    if (!*rec) break;
    ASSERT_EQ((*rec)->size(), 1u) << (*rec)->at(0);
    got.push_back((*rec)->at(0));
  }
  // An empty line is no record to a CSV reader; every other name is one field.
  std::vector<std::string> want;
  std::copy_if(kNames.begin(), kNames.end(), std::back_inserter(want), [](const auto& n) { return !n.empty(); });
  EXPECT_EQ(got, want);
}

TEST(ReadBack, SvgIsWellFormedXml) {
  dv::test::TempDir tmp;
  const fs::path file = tmp.path() / "tables.svg";
  dv::test::write_file(file, generate_svg_placeholder({"a<b", "c&d", "e>'\"f"}));
  auto r = dv::test::run_process({"xmllint", "--noout", file.string()}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The elements are in the SVG namespace, which a plain name in XPath would not match, hence
  // local-name(). string() resolves the entity, so the second name comes back as c&d.
  r = dv::test::run_process(
      {"xmllint", "--xpath", "string(//*[local-name()='text'][2])", file.string()}, "");
  EXPECT_EQ(r.out, "c&d\n");
  // With no tables the root element must still be written, since an empty document is not
  // well-formed.
  dv::test::write_file(file, generate_svg_placeholder({}));
  r = dv::test::run_process({"xmllint", "--noout", file.string()}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
}  // namespace dv::sql_text

// The backup program's command line: the parse with its order of checks,
// the request built from it and the usage text's form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace dv::cli {
namespace {

using dv::backup::BackupCompression;
using dv::backup::MssqlBackupTransfer;
using dv::backup::StrategyKind;
using Args = std::vector<std::string>;

// The smallest command line that parses; leaving out any of the four options is refused.
const Args kRequired = {"--profile", "p", "--strategy", "m1", "--database", "d", "--target-dir", "/t"};

// Extra arguments go behind the base, so naming an option of kRequired again makes it a repeat and
// not a replacement.
Args with(Args extra, Args base = kRequired) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

// Turns the three possible results into one string. The bracketed words stand for the two that
// carry no message, so a test can compare them like any refusal.
std::string message_of(const Args& args) {
  auto r = parse_cli_options(args);
  if (auto* e = std::get_if<UsageError>(&r)) return e->message;
  return std::holds_alternative<ShowUsage>(r) ? "<usage>" : "<options>";
}

// After a failed check it returns default options, so the test goes on and reports its other
// differences instead of ending in an exception from std::get.
CliOptions options_of(const Args& args) {
  auto r = parse_cli_options(args);
  EXPECT_TRUE(std::holds_alternative<CliOptions>(r)) << message_of(args);
  return std::holds_alternative<CliOptions>(r) ? std::get<CliOptions>(r) : CliOptions{};
}

TEST(CliParse, EachRefusalAndTheOrderOfTheChecks) {
  // Many rows hold two mistakes, and the message shows which check comes first. Stray arguments,
  // missing values and repeats are seen while reading the words, then unknown names. After these
  // come the strategy, keep-last, chunk-size, parallel-tables, compression and transfer, and last
  // the required profile, database and target directory.
  struct Case {
    Args args;
    std::string message;
  };
  // A word that starts with two dashes is not taken as a value, so "--profile --strategy m1" lacks
  // one. Blank text counts as absent, and U+00A0 and U+3000 are blanks too, but " m1" is not
  // trimmed and is refused with its blank shown. The number limits are 2^32 - 1 for keep-last and
  // 2^64 - 1 for chunk-size; the rows use the first value above each.
  const Case cases[] = {
      {{}, "--strategy zorunludur."},
      {{"m1"}, "Beklenmeyen argüman: m1"},
      {{"-p", "x"}, "Beklenmeyen argüman: -p"},
      {{"-", "x"}, "Beklenmeyen argüman: -"},
      {{"--profile"}, "--profile için değer eksik."},
      {{"--profile", "--strategy", "m1"}, "--profile için değer eksik."},
      {with({"--strategy", "m2"}), "--strategy birden fazla kez kullanılamaz."},
      // A repeat is seen before the table, so an unknown name is reported as repeated.
      {{"--x", "1", "--x", "2"}, "--x birden fazla kez kullanılamaz."},
      {{"--strategy=m1", "x"}, "Bilinmeyen seçenek: --strategy=m1"},
      {{"--strategy", "zz", "--Profile", "p"}, "Bilinmeyen seçenek: --Profile"},
      {{"--strategy", "M1"}, "Desteklenmeyen strateji: M1 (m1, m2, s1, s2, s3)"},
      {{"--strategy", " m1"}, "Desteklenmeyen strateji:  m1 (m1, m2, s1, s2, s3)"},
      {{"--strategy", " \t"}, "--strategy zorunludur."},
      {{"--strategy", "x", "--keep-last", "x"}, "Desteklenmeyen strateji: x (m1, m2, s1, s2, s3)"},
      {with({"--keep-last", "-1"}), "--keep-last 0 ile 4294967295 arasında bir tam sayı olmalıdır."},
      {with({"--keep-last", "4294967296"}), "--keep-last 0 ile 4294967295 arasında bir tam sayı olmalıdır."},
      {with({"--keep-last", " 5"}), "--keep-last 0 ile 4294967295 arasında bir tam sayı olmalıdır."},
      {with({"--keep-last", "+"}), "--keep-last 0 ile 4294967295 arasında bir tam sayı olmalıdır."},
      {with({"--keep-last", ""}), "--keep-last 0 ile 4294967295 arasında bir tam sayı olmalıdır."},
      {with({"--keep-last", "++5"}), "--keep-last 0 ile 4294967295 arasında bir tam sayı olmalıdır."},
      {with({"--keep-last", "x", "--chunk-size", "x"}), "--keep-last 0 ile 4294967295 arasında bir tam sayı olmalıdır."},
      {with({"--chunk-size", "18446744073709551616"}), "--chunk-size negatif olmayan bir tam sayı olmalıdır."},
      {with({"--chunk-size", "1e3", "--parallel-tables", "x"}), "--chunk-size negatif olmayan bir tam sayı olmalıdır."},
      {with({"--parallel-tables", "two"}), "--parallel-tables 1 ile 8 arasında bir tam sayı olmalıdır."},
      {with({"--parallel-tables", "4294967296", "--compression", "x"}),
       "--parallel-tables 1 ile 8 arasında bir tam sayı olmalıdır."},
      {with({"--compression", "ZSTD", "--s2-transfer", "x"}), "Desteklenmeyen sıkıştırma: ZSTD (gzip, zstd, none)"},
      {with({"--s2-transfer", "smbShare"}), "Desteklenmeyen S2 aktarımı: smbShare (smb, sftp)"},
      // The value checks come before the required texts.
      {{"--strategy", "m1", "--compression", "lz4"}, "Desteklenmeyen sıkıştırma: lz4 (gzip, zstd, none)"},
      {{"--strategy", "m1"}, "--profile zorunludur."},
      {{"--strategy", "m1", "--profile", "   "}, "--profile zorunludur."},
      {{"--strategy", "m1", "--profile", "\u00a0\u3000"}, "--profile zorunludur."},
      {{"--strategy", "m1", "--profile", "p", "--target-dir", "/t"}, "--database zorunludur."},
      {{"--strategy", "m1", "--profile", "p", "--database", "d"}, "--target-dir zorunludur."},
  };
  for (const auto& c : cases) {
    std::ostringstream shown;
    // The brackets make empty and blank arguments visible in a failure.
    for (const auto& a : c.args) shown << '[' << a << ']';
    EXPECT_EQ(message_of(c.args), c.message) << shown.str();
  }
}

// Help is found even where a value is expected, as in "--profile --help", and beside a stray word,
// an unknown option and a bad strategy.
TEST(CliParse, HelpAnywhereWinsOverEveryOtherCheck) {
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"--profile", "--help"}, with({"--database", "-h"}),
                           Args{"m1", "--bogus", "--strategy", "X", "-h"}})
    EXPECT_EQ(message_of(args), "<usage>");
  // Only the exact words.
  EXPECT_EQ(message_of(with({"--helpme", "x"})), "Bilinmeyen seçenek: --helpme");
  // Case counts: -H is a stray argument like any other.
  EXPECT_EQ(message_of({"-H"}), "Beklenmeyen argüman: -H");
}

TEST(CliParse, DefaultsAndTheRequestTheyMake) {
  const CliOptions o = options_of(kRequired);
  EXPECT_EQ(o.keep_last, 7u);
  EXPECT_EQ(o.chunk_size, 50000u);
  EXPECT_EQ(o.parallel_tables, 1u);
  // One check for all four optional fields: it fails if any of them is set.
  EXPECT_FALSE(o.sessions_file || o.password_env || o.ssh_password_env || o.path_template);
  const auto b = to_backup_options(o);
  EXPECT_EQ(b.strategy, StrategyKind::M1ClientDump);
  // The command line names one database; the request takes a list, so it becomes a list of one.
  EXPECT_EQ(b.databases, std::vector<std::string>{"d"});
  EXPECT_EQ(b.target_dir, "/t");
  EXPECT_EQ(b.compression, BackupCompression::Gzip);
  // keep-last fills the first retention field and the other three stay 0.
  EXPECT_EQ(b.retention, (dv::backup::RetentionPolicy{7, 0, 0, 0}));
  EXPECT_FALSE(b.verify_after);
  EXPECT_FALSE(b.encryption_password || b.ssh_session_id);
  EXPECT_TRUE(b.cleanup_server_backup);
  EXPECT_EQ(b.mssql_backup_transfer, MssqlBackupTransfer::SmbShare);
}

// Text is passed on untouched: the blanks around " d b " stay, and a value may start with a single
// dash, unlike one with two.
TEST(CliParse, ValuesAreTakenAsGiven) {
  const CliOptions o = options_of(
      {"--strategy", "s2", "--profile", "-dash", "--database", " d b ", "--target-dir", "/t", "--keep-last", "+5",
       "--chunk-size", "18446744073709551615", "--parallel-tables", "99", "--compression", "none", "--s2-transfer",
       "sftp", "--sessions-file", "", "--password-env", "P", "--ssh-password-env", "S", "--path-template",
       "{db}/{ts}.{ext}", "--server-backup-dir", "C:\\b", "--share-mount-dir", "/mnt", "--sftp-remote-dir", "/r",
       "--sqlpackage", "/opt/sp"});
  EXPECT_EQ(o.strategy, StrategyKind::S2MssqlBak);
  EXPECT_EQ(o.profile, "-dash");
  EXPECT_EQ(o.database, " d b ");
  // 99 is within the number's range but above 8, so it is lowered and not refused. Text and
  // 4294967296 are refused, as the table of refusals shows.
  EXPECT_EQ(o.keep_last, 5u);
  EXPECT_EQ(o.chunk_size, 18446744073709551615u);
  EXPECT_EQ(o.parallel_tables, 8u);
  // An empty value still counts as given, which sets it apart from the unset field in the
  // defaults.
  EXPECT_EQ(o.sessions_file, "");
  const auto b = to_backup_options(o);
  EXPECT_EQ(b.databases, std::vector<std::string>{" d b "});
  EXPECT_EQ(b.compression, BackupCompression::None);
  EXPECT_EQ(b.mssql_backup_transfer, MssqlBackupTransfer::Sftp);
  EXPECT_EQ(b.path_template, "{db}/{ts}.{ext}");
  EXPECT_EQ(b.mssql_server_backup_dir, "C:\\b");
  EXPECT_EQ(b.mssql_share_mount_dir, "/mnt");
  EXPECT_EQ(b.mssql_sftp_remote_dir, "/r");
  EXPECT_EQ(b.mssql_sqlpackage_path, "/opt/sp");
  EXPECT_EQ(b.retention.keep_last, 5u);
  EXPECT_EQ(b.chunk_size, 18446744073709551615u);
  // The request gets the value after the limit was applied, not the 99 that was typed.
  EXPECT_EQ(b.parallel_tables, 8u);

  // The lower end is raised in the same way: 0 becomes 1.
  EXPECT_EQ(options_of(with({"--parallel-tables", "0"})).parallel_tables, 1u);
  // For these two 0 is a value of its own and is neither raised nor replaced by the default; the
  // read timeout below behaves alike.
  EXPECT_EQ(options_of(with({"--chunk-size", "0", "--keep-last", "0"})).chunk_size, 0u);
  EXPECT_EQ(options_of(with({})).read_timeout_s, 300u);
  EXPECT_EQ(options_of(with({"--read-timeout", "0"})).read_timeout_s, 0u);
  // Every strategy word is accepted with just the required options, so none of them demands more
  // at this stage.
  for (const char* word : {"m1", "m2", "s1", "s2", "s3"})
    EXPECT_EQ(message_of({"--strategy", word, "--profile", "p", "--database", "d", "--target-dir", "t"}),
              "<options>");
}

TEST(CliUsage, ThirtyOneLinesWithTheDescriptionsInColumn28) {
  const std::string text(usage_text());
  // Exact size in bytes: any edit of the text has to change this number, and often the line and
  // option counts below.
  EXPECT_EQ(text.size(), 1695u);
  // There is no newline at the end, so whoever prints the text adds it. getline still returns the
  // last line without one.
  EXPECT_NE(text.back(), '\n');
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Must stop the test on a mismatch, because lines[30] is read below.
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0], "Dravolin headless backup");
  EXPECT_EQ(lines[3], "dravolin-backup --profile NAME --strategy STRATEGY --database DB --target-dir DIR [OPTIONS]");
  EXPECT_EQ(lines[30], "Passwords are never accepted as command-line arguments.");
  std::size_t option_lines = 0;
  for (const auto& l : lines) {
    EXPECT_TRUE(l.empty() || l.front() != ' ') << l;
    if (!l.starts_with("-")) continue;
    ++option_lines;
    // Makes the two index reads below valid: index 27 needs at least 28 characters.
    ASSERT_GT(l.size(), 27u) << l;
    // Column 28 is index 27. A blank before it and a character in it mean that the description
    // starts exactly there and does not touch the option.
    EXPECT_EQ(l[26], ' ') << l;
    EXPECT_NE(l[27], ' ') << l;
  }
  // Without this count the loop would also pass if no line began with a dash.
  EXPECT_EQ(option_lines, 19u);
}

}  // namespace
}  // namespace dv::cli

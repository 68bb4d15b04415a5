/*
 * Parses the backup program's arguments and builds the backup request from them. parse_cli_options
 * works in stages: it looks for a help flag, splits the rest into name and value pairs, refuses
 * unknown names, then converts and stores the values. It returns at the first error, so the order
 * of the stages decides which message the user sees. to_backup_options is a separate step that
 * copies the parsed options and sets the fields the command line cannot reach.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "core/text/blank.h"
#include "core/text/number.h"

namespace dv::cli {

namespace {

using dv::backup::BackupCompression;
using dv::backup::MssqlBackupTransfer;
using dv::backup::StrategyKind;

// The defaults named here are plain text. The values that apply are the initializers in
// CliOptions, so a change has to be made in both places.
constexpr std::string_view kUsage =
    "Dravolin headless backup\n"
    "\n"
    "Usage:\n"
    "dravolin-backup --profile NAME --strategy STRATEGY --database DB --target-dir DIR [OPTIONS]\n"
    "\n"
    "Required:\n"
    "--profile NAME             Saved Dravolin connection profile name (or ID)\n"
    "--strategy STRATEGY        m1 | m2 | s1 | s2 | s3\n"
    "--database DB              Database to back up\n"
    "--target-dir DIR           Local backup directory\n"
    "\n"
    "Options:\n"
    "--sessions-file PATH       Profile file (default: Dravolin config directory)\n"
    "--password-env NAME        Read the database password from this environment variable\n"
    "--ssh-password-env NAME    Read the profile SSH password from this environment variable\n"
    "--path-template TEMPLATE   Relative path template; supports {db}, {yyyy}, {MM}, {dd}, {ts}, {ext}\n"
    "--keep-last COUNT          Number of newest backups to keep; 0 means unlimited (default: 7)\n"
    "--chunk-size COUNT         Rows per table chunk (default: 50000)\n"
    "--read-timeout SECONDS     Give up on a server that sends nothing this long; 0 waits forever (default: 300)\n"
    "--parallel-tables COUNT    M1: tables dumped concurrently, 1-8 (default: 1)\n"
    "--compression FORMAT       gzip | zstd | none (default: gzip)\n"
    "--server-backup-dir DIR    SQL Server backup directory (required by S2)\n"
    "--share-mount-dir DIR      Local mount of the SQL Server backup share (S2/SMB)\n"
    "--s2-transfer METHOD       smb | sftp (default: smb)\n"
    "--sftp-remote-dir DIR      Remote backup directory (S2/SFTP)\n"
    "--sqlpackage PATH          SqlPackage executable (S3; defaults to PATH)\n"
    "-h, --help                 Show this help\n"
    "\n"
    "Strategies: M1/M2 are MySQL-family backups; S1/S2/S3 are SQL Server backups.\n"
    "M2 and S2/SFTP use SSH settings from the selected saved profile.\n"
    "Passwords are never accepted as command-line arguments.";

// A new option needs an entry here as well as its lookup in parse_cli_options, or it is refused as
// unknown. The help flags are missing because they are handled before the pairs are read.
constexpr std::array<std::string_view, 18> kOptionNames = {
    "--profile",         "--strategy",     "--database",        "--target-dir",  "--sessions-file",
    "--password-env",    "--ssh-password-env", "--path-template", "--keep-last",   "--chunk-size",
    "--parallel-tables", "--compression",  "--server-backup-dir", "--share-mount-dir", "--s2-transfer",
    "--sftp-remote-dir", "--sqlpackage",   "--read-timeout"};

// Name and value pairs in the order given; each name once.
class Pairs {
 public:
  explicit Pairs(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

  // Null when the option was not given. The pointer refers into pairs_ and is valid only as long
  // as this object.
  const std::string* find(std::string_view name) const {
    for (const auto& [n, v] : pairs_)
      if (n == name) return &v;
    return nullptr;
  }
  // Returns a copy, and keeps an absent option (no value) apart from one given as an empty text.
  std::optional<std::string> text(std::string_view name) const {
    const std::string* v = find(name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
  const auto& all() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// An optional "+", then ASCII digits only, within T's range.
template <class T>
std::optional<T> parse_count(std::string_view s) {
  // from_chars does not accept a plus sign, so one is removed here. A second one fails the digit
  // check below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Also refuses a lone "+", signs, spaces and decimal points.
  if (s.empty() || !std::all_of(s.begin(), s.end(), dv::text::is_ascii_digit)) return std::nullopt;
  T v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number too large for T ends here: 4294967296 is refused as a uint32 but accepted as a
  // uint64.
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// One accepted spelling and the value it stands for.
template <class E>
struct Word {
  std::string_view text;
  E value;
};

// Compares exactly, including case, so "GZIP" is not accepted for "gzip".
template <class E, std::size_t N>
std::optional<E> parse_word(const std::string& value, const std::array<Word<E>, N>& words) {
  for (const auto& w : words)
    if (value == w.text) return w.value;
  return std::nullopt;
}

constexpr std::array<Word<StrategyKind>, 5> kStrategies = {{{"m1", StrategyKind::M1ClientDump},
                                                            {"m2", StrategyKind::M2SshDump},
                                                            {"s1", StrategyKind::S1MssqlScript},
                                                            {"s2", StrategyKind::S2MssqlBak},
                                                            {"s3", StrategyKind::S3MssqlBacpac}}};
constexpr std::array<Word<BackupCompression>, 3> kCompressions = {
    {{"gzip", BackupCompression::Gzip}, {"zstd", BackupCompression::Zstd}, {"none", BackupCompression::None}}};
constexpr std::array<Word<MssqlBackupTransfer>, 2> kTransfers = {
    {{"smb", MssqlBackupTransfer::SmbShare}, {"sftp", MssqlBackupTransfer::Sftp}}};

std::variant<Pairs, UsageError> read_pairs(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Names stand at even positions and values at odd ones, which is why i moves by two.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& name = args[i];
    // "--name=value" is not split: the whole argument is taken as the name. A bare "--" passes
    // here and, if a value follows, is refused later as an unknown option.
    if (name.size() < 2 || !name.starts_with("--")) return UsageError{"Beklenmeyen argüman: " + name};
    // A following argument that starts with "--" is taken as the next option, so "--profile
    // --database x" reports a missing value for --profile. A value can therefore not start with
    // "--", but "-5" gets through and is left to the number check.
    if (i + 1 >= args.size() || args[i + 1].starts_with("--")) return UsageError{name + " için değer eksik."};
    // With repeats refused, the first match in Pairs::find is the only one.
    for (const auto& seen : pairs)
      if (seen.first == name) return UsageError{name + " birden fazla kez kullanılamaz."};
    pairs.emplace_back(name, args[i + 1]);
  }
  return Pairs(std::move(pairs));
}

// The value of a required option, or "{} zorunludur.".
std::variant<std::string, UsageError> required(const Pairs& pairs, std::string_view name) {
  const std::string* v = pairs.find(name);
  // A blank value counts as missing, but an accepted one is returned untrimmed.
  if (!v || dv::text::is_blank(*v)) return UsageError{std::string(name) + " zorunludur."};
  return *v;
}

}  // namespace

std::string_view usage_text() { return kUsage; }

ParseOutcome parse_cli_options(const std::vector<std::string>& args) {
  // Help wins over every error and is found at any position, even where a value is expected:
  // "--profile -h" shows the usage.
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return ShowUsage{};
  auto read = read_pairs(args);
  if (auto* e = std::get_if<UsageError>(&read)) return std::move(*e);
  // Refers into read, which has to outlive all uses of pairs below.
  const Pairs& pairs = std::get<Pairs>(read);
  // Runs before the required options are checked, so a misspelled "--stratgy" is reported by that
  // name and not as a missing --strategy.
  for (const auto& [name, value] : pairs.all())
    if (std::find(kOptionNames.begin(), kOptionNames.end(), name) == kOptionNames.end())
      return UsageError{"Bilinmeyen seçenek: " + name};

  CliOptions o;
  // The strategy is checked before the other values, and the remaining required options come last.
  // A command line that lacks them all reports --strategy.
  auto strategy = required(pairs, "--strategy");
  if (auto* e = std::get_if<UsageError>(&strategy)) return std::move(*e);
  const std::string& word = std::get<std::string>(strategy);
  auto kind = parse_word(word, kStrategies);
  if (!kind) return UsageError{fmt::format("Desteklenmeyen strateji: {} (m1, m2, s1, s2, s3)", word)};
  o.strategy = *kind;

  // Here and in the blocks below, an absent option keeps the default from CliOptions, while a
  // malformed value stops the parse.
  if (const std::string* v = pairs.find("--keep-last")) {
    auto n = parse_count<std::uint32_t>(*v);
    if (!n) return UsageError{"--keep-last 0 ile 4294967295 arasında bir tam sayı olmalıdır."};
    o.keep_last = *n;
  }
  if (const std::string* v = pairs.find("--chunk-size")) {
    auto n = parse_count<std::uint64_t>(*v);
    if (!n) return UsageError{"--chunk-size negatif olmayan bir tam sayı olmalıdır."};
    o.chunk_size = *n;
  }
  if (const std::string* v = pairs.find("--read-timeout")) {
    auto n = parse_count<std::uint32_t>(*v);
    if (!n) return UsageError{"--read-timeout 0 ile 4294967295 arasında bir tam sayı olmalıdır."};
    o.read_timeout_s = *n;
  }
  if (const std::string* v = pairs.find("--parallel-tables")) {
    auto n = parse_count<std::uint32_t>(*v);
    if (!n) return UsageError{"--parallel-tables 1 ile 8 arasında bir tam sayı olmalıdır."};
    // Numbers outside the range are moved to its nearest end without an error: 0 becomes 1 and 20
    // becomes 8. Only a text that is not a uint32 is refused.
    o.parallel_tables = std::clamp<std::uint32_t>(*n, 1, 8);
  }
  if (const std::string* v = pairs.find("--compression")) {
    auto c = parse_word(*v, kCompressions);
    if (!c) return UsageError{fmt::format("Desteklenmeyen sıkıştırma: {} (gzip, zstd, none)", *v)};
    o.compression = *c;
  }
  if (const std::string* v = pairs.find("--s2-transfer")) {
    auto t = parse_word(*v, kTransfers);
    if (!t) return UsageError{fmt::format("Desteklenmeyen S2 aktarımı: {} (smb, sftp)", *v)};
    o.s2_transfer = *t;
  }
  // Pairs each required option with the member it fills, so one loop checks and stores all three.
  // The order of the list decides which missing option is reported first.
  for (auto [name, field] : {std::pair{"--profile", &CliOptions::profile}, std::pair{"--database", &CliOptions::database},
                             std::pair{"--target-dir", &CliOptions::target_dir}}) {
    auto v = required(pairs, name);
    if (auto* e = std::get_if<UsageError>(&v)) return std::move(*e);
    o.*field = std::move(std::get<std::string>(v));
  }
  // These texts are stored without any check. Whether the chosen strategy needs one of them is not
  // decided here.
  o.sessions_file = pairs.text("--sessions-file");
  o.password_env = pairs.text("--password-env");
  o.ssh_password_env = pairs.text("--ssh-password-env");
  o.path_template = pairs.text("--path-template");
  o.server_backup_dir = pairs.text("--server-backup-dir");
  o.share_mount_dir = pairs.text("--share-mount-dir");
  o.sftp_remote_dir = pairs.text("--sftp-remote-dir");
  o.sqlpackage = pairs.text("--sqlpackage");
  return o;
}

// The profile name, the profile file, the password variables and the read timeout are not carried
// over, so a caller has to take them from CliOptions itself.
dv::backup::LocalBackupOptions to_backup_options(const CliOptions& o) {
  dv::backup::LocalBackupOptions b;
  b.strategy = o.strategy;
  b.databases = {o.database};
  b.target_dir = o.target_dir;
  b.path_template = o.path_template;
  b.compression = o.compression;
  // Encryption, verification, the SSH session and the server-side cleanup have no command-line
  // option, so each gets a fixed value here.
  b.encryption_password = std::nullopt;
  // Only the first retention field takes a value from the command line; the other three stay 0.
  b.retention = {o.keep_last, 0, 0, 0};
  b.verify_after = false;
  b.chunk_size = o.chunk_size;
  b.parallel_tables = o.parallel_tables;
  b.ssh_session_id = std::nullopt;
  b.mssql_server_backup_dir = o.server_backup_dir;
  b.mssql_share_mount_dir = o.share_mount_dir;
  b.cleanup_server_backup = true;
  b.mssql_backup_transfer = o.s2_transfer;
  b.mssql_sftp_remote_dir = o.sftp_remote_dir;
  b.mssql_sqlpackage_path = o.sqlpackage;
  return b;
}

}  // namespace dv::cli

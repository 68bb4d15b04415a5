/*
 * Finds the SqlPackage program, asks for its version, and turns its output into a short list of
 * lines fit for an error message. probe_sqlpackage settles which file to run, from the setting or
 * from PATH, and proves that it starts. pump_sqlpackage_output reads one pipe to its end, splits
 * it into lines, passes each through redact and keeps the last ones in an OutputTail. The pump
 * owns the descriptor it is given and closes it on success and on failure alike.
 */
#include "backup/mssql/s3_sqlpackage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "platform/folders/user_folders.h"
#include "platform/process/run_to_end.h"

namespace dv::backup {

namespace {

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Invalid bytes are replaced rather than refused, because these lines merely explain a failure
// that has already happened.
std::vector<std::string> text_lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::istringstream in(dv::text::to_valid_utf8(bytes));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
  }
  return out;
}

constexpr std::size_t kTailLines = 20;
constexpr std::size_t kTailBytes = 8192;

}  // namespace

std::optional<std::string> find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::istringstream folders(path);
  // An empty entry, as in "/bin::/usr/bin", gives the bare name, which means the current folder.
  // Such a result has no slash, so it needs the "./" that callers add.
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (std::filesystem::path(folder) / name).string();
    if (is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

dv::Expected<SqlPackageProgram> probe_sqlpackage(const std::optional<std::string>& configured) {
  SqlPackageProgram p;
  const std::string trimmed = configured ? std::string(dv::text::trim_white_space(*configured)) : std::string();
  if (!trimmed.empty()) {
    // A configured path that is not a regular file is an error; PATH is not searched in its place.
    if (!is_regular_file(trimmed)) return dv::unexpected("SqlPackage dosyası bulunamadı: " + trimmed);
    p.path = trimmed;
  } else if (auto found = find_in_path("SqlPackage")) {
    p.path = std::move(*found);
  } else if (auto lower = find_in_path("sqlpackage")) {
    p.path = std::move(*lower);
  } else {
    return dv::unexpected(std::string(
        "SqlPackage bulunamadı. Microsoft.SqlPackage paketini yükleyip SqlPackage ikilisinin yolunu seçin."));
  }
  // The path is run as it is, never looked up again.
  const std::string program = p.path.find('/') == std::string::npos ? "./" + p.path : p.path;
  auto ran = dv::process::run_to_end(dv::process::SpawnOptions({program, "/Version"}), {});
  if (!ran) {
    std::string why = ran.error();
    if (why.rfind(program + ": ", 0) == 0) why.erase(0, program.size() + 2);
    return dv::unexpected(fmt::format("SqlPackage sürümü okunamadı ({}): {}", p.path, why));
  }
  if (!ran->status.success()) {
    auto lines = text_lines(ran->err);
    // The first five lines are enough for a message that is joined into one line.
    if (lines.size() > 5) lines.resize(5);
    return dv::unexpected(fmt::format("SqlPackage /Version başarısız ({}): {}", p.path, fmt::join(lines, " ")));
  }
  p.version = std::string(dv::text::trim_white_space(dv::text::to_valid_utf8(ran->out)));
  if (p.version.empty()) return dv::unexpected(std::string("SqlPackage sürüm çıktısı boş."));
  return p;
}

// Oldest lines are dropped until both limits hold. With 8000 bytes held, a 500-byte line makes
// 8500, so lines leave the front until at most 8192 remain. A single line above 8192 bytes empties
// the tail, itself included. The sum stops at SIZE_MAX instead of wrapping round.
void OutputTail::add(std::string line) {
  bytes_ = bytes_ > SIZE_MAX - line.size() ? SIZE_MAX : bytes_ + line.size();
  lines_.push_back(std::move(line));
  while (!lines_.empty() && (lines_.size() > kTailLines || bytes_ > kTailBytes)) {
    bytes_ -= std::min(bytes_, lines_.front().size());
    lines_.pop_front();
  }
}

std::string redact(std::string line, const std::string& password) {
  // An empty password would match at the same position forever, so it must return before the
  // search.
  if (password.empty()) return line;
  std::string out;
  std::size_t from = 0;
  // The search resumes behind each match: with the password "ab", "xabab!" becomes
  // "x[REDACTED][REDACTED]!".
  for (std::size_t at; (at = line.find(password, from)) != std::string::npos; from = at + password.size())
    out.append(line, from, at - from).append("[REDACTED]");
  return out.append(line, from, std::string::npos);
}

dv::Expected<std::vector<std::string>> pump_sqlpackage_output(const std::string& password, int fd) {
  OutputTail tail;
  // Holds the start of a line whose end has not been read yet. UTF-8 is checked on whole lines, so
  // a character split between two reads is not rejected.
  std::string partial;
  bool failed = false;
  std::string why;
  const auto take = [&](std::string line) {
    if (!dv::text::is_valid_utf8(line)) {
      failed = true;
      why = "geçersiz UTF-8";
      return;
    }
    // Redaction works line by line, which suffices because the export refuses a password
    // containing a line break.
    tail.add(redact(std::move(line), password));
  };
  char block[8192];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      why = dv::folders::system_error_text(errno);
      break;
    }
    if (n == 0) break;
    partial.append(block, static_cast<std::size_t>(n));
    for (std::size_t lf; !failed && (lf = partial.find('\n')) != std::string::npos;) {
      std::string line = partial.substr(0, lf);
      partial.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      take(std::move(line));
    }
    if (failed) break;
  }
  // Output that ends without a line feed still yields its last line.
  if (!failed && !partial.empty()) take(std::move(partial));
  ::close(fd);
  if (failed) return dv::unexpected("SqlPackage tanılama çıktısı okunamadı: " + why);
  return std::vector<std::string>(tail.lines().begin(), tail.lines().end());
}

}  // namespace dv::backup

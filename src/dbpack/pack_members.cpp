/*
 * Builds the text of a pack's shared members and closes the pack with them. close_pack runs after
 * the databases are dumped, since it needs their entries, their steps and the writer's list of
 * files. The header and footer constants frame each database's SQL, and the step title functions
 * write and read back the same form, so they must change together.
 */
#include "dbpack/pack_members.h"

#include <chrono>
#include <ctime>

#include "backup/local_time.h"
#include "core/json/dump.h"
#include "core/json/writer.h"

namespace dv::dbpack {

// The old settings are saved in user variables, which last only for the session, so header, data
// and footer must run on one connection. NO_AUTO_VALUE_ON_ZERO keeps a stored 0 in an
// AUTO_INCREMENT column from becoming a new number. The checks are off because a table may be
// loaded before the one it refers to.
const std::string_view kDumpHeader =
    "/*!40101 SET NAMES utf8mb4 */;\n"
    "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
    "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00' */;";

const std::string_view kDumpFooter =
    "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
    "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
    "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;";

namespace {

dv::Expected<std::string> pretty(const dv::json::Json& value, std::string_view what) {
  auto text = dv::json::dump_pretty(value);
  if (!text) return dv::unexpected(std::string(what) + " serileştirilemedi: " + text.error());
  return text;
}

}  // namespace

dv::Expected<std::string> server_info_json(const ServerInfo& info) {
  return pretty(dv::json::write(info), "server_info");
}

dv::Expected<std::string> restore_plan_json(const std::vector<RestoreStep>& steps) {
  return pretty(dv::json::write(RestorePlan{steps}), "restore_plan");
}

dv::Expected<std::string> pack_manifest_json(const PackManifest& manifest) {
  return pretty(dv::json::write(manifest), "manifest");
}

namespace {
constexpr std::string_view kDataStep = "Veri yükle: ";
}  // namespace

std::string data_step_title(std::string_view database, std::string_view table) {
  return std::string(kDataStep) + std::string(database) + "." + std::string(table);
}

// The reverse of data_step_title; none for any other title or database. For "Veri yükle:
// shop.orders" the prefix is 13 bytes (ü takes two), so head is 13 + 4 + 1 = 18, byte 17 is the
// dot and the rest is "orders". The length test comes first: it keeps the index in range and
// refuses an empty table name.
std::optional<std::string> data_step_table(std::string_view title, std::string_view database) {
  const std::size_t head = kDataStep.size() + database.size() + 1;
  if (title.size() <= head || title.substr(0, kDataStep.size()) != kDataStep ||
      title.substr(kDataStep.size(), database.size()) != database || title[head - 1] != '.')
    return std::nullopt;
  return std::string(title.substr(head));
}

std::string restore_readme(const ServerInfo& source, const std::vector<PackDatabaseEntry>& databases,
                           std::string_view created_at) {
  std::string names;
  for (const auto& d : databases) {
    if (!names.empty()) names += ", ";
    names += d.name;
  }
  std::string out = "Dravolin Veritabanı Yedek Paketi (.dbpack)\n";
  out += "Oluşturulma Tarihi: " + std::string(created_at) + "\n";
  out += "Kaynak Motoru: " + source.engine + " " + source.version + "\n";
  out += "Sunucu: " + source.host + ":" + std::to_string(source.port) + "\n";
  out += "Paketteki Veritabanları: " + names + "\n";
  out += "\n";
  out += "Bu dosya Dravolin veya standart ZIP araçlarıyla incelenebilir.\n";
  return out;
}

// Hash, two spaces, path: the line form that sha256sum -c reads.
std::string checksum_list(const std::vector<PackFileEntry>& files) {
  std::string out;
  for (const auto& f : files) out += f.sha256 + "  " + f.path + "\n";
  return out;
}

// The order of members matters. The checksum list is built before its own member is written, so it
// does not list itself. The manifest takes the file list again after that and goes last, so it can
// name every member but itself. The first failure ends the work.
dv::Expected<void> close_pack(PackWriter& writer, const ServerInfo& source, const PackOptions& options,
                              const std::vector<PackDatabaseEntry>& databases, const std::vector<RestoreStep>& steps,
                              std::string_view created_at) {
  auto info = server_info_json(source);
  if (!info) return dv::unexpected(std::move(info).error());
  if (auto w = writer.write_member("server_info.json", *info); !w) return w;
  auto plan = restore_plan_json(steps);
  if (!plan) return dv::unexpected(std::move(plan).error());
  if (auto w = writer.write_member("restore_plan.json", *plan); !w) return w;
  if (auto w = writer.write_member("restore_readme.txt", restore_readme(source, databases, created_at)); !w) return w;
  if (auto w = writer.write_member("checksums.sha256", checksum_list(writer.files())); !w) return w;
  PackManifest manifest;
  manifest.created_at = std::string(created_at);
  manifest.source = source;
  manifest.options = options;
  manifest.databases = databases;
  manifest.files = writer.files();
  auto text = pack_manifest_json(manifest);
  if (!text) return dv::unexpected(std::move(text).error());
  return writer.write_member("manifest.json", *text);
}

std::string local_now_rfc3339() { return dv::backup::rfc3339(dv::backup::local_time_now()); }

std::string utc_now_rfc3339() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  const auto secs = duration_cast<seconds>(since);
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  // struct tm counts years from 1900 and months from 0. The fraction is what whole seconds leave:
  // 12.345 s gives 345000000 nanoseconds.
  const dv::backup::LocalTime utc{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                  static_cast<std::uint32_t>(duration_cast<nanoseconds>(since - secs).count()), 0};
  return dv::backup::rfc3339(utc);
}

}  // namespace dv::dbpack

// Every command that takes the path of a file on this machine, fed the
// paths a user may name by mistake: each answers with a refusal, waits for
// no writer of a FIFO and changes nothing on disk. The list is held against
// the keys the command handlers read, and the paths held in records against
// the members every record declaration names like a path, so that a new
// command or member taking a path cannot be left out.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatch/command_table.h"
#include "backup/backup_paths.h"
#include "platform/folders/user_file.h"
#include "platform/folders/user_folders.h"
#include "platform/folders/user_target.h"
#include "support/command_session.h"
#include "support/files.h"
#include "support/hostile_paths.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using dv::shell::Json;

const Json kHandle = {{"session_id", "kimse"}, {"connected_at_ms", 0}};

struct PathCommand {
  const char* name;
  const char* key;  // the argument holding the path
  Json args;        // the others
};

const PathCommand kPathCommands[] = {
    {"inspect_pack", "path", Json::object()},
    {"read_text_file", "path", Json::object()},
    {"save_export_file", "path", {{"contents", "x"}, {"overwrite", true}}},
    {"export_file_start", "path",
     {{"columns", Json::array()}, {"format", "csv"}, {"options", Json::object()}, {"dbType", "sqlite"}, {"overwrite", true}}},
    {"dump_file_start", "path", {{"overwrite", true}}},
    {"preview_csv", "path", {{"options", Json::object()}, {"limit", 5}}},
    {"bak_offline_inspect", "filePath", Json::object()},
    {"bak_offline_preview_table", "filePath", {{"tableName", "t"}, {"limit", 1}}},
    {"bak_offline_migrate_to_mariadb", "filePath",
     {{"handle", kHandle}, {"selectedTables", Json::array()}, {"targetDb", "x"}}},
    {"start_full_backup", "outPath", {{"handle", kHandle}, {"databases", Json::array({"d"})}}},
    {"start_restore", "packPath", {{"handle", kHandle}, {"options", {{"stopOnError", true}, {"dropExisting", false}}}}},
};

// Keys named like a path that name none on this machine: a path on the
// database server, or a text that a command only puts into a script.
const std::set<std::string> kNotLocalFiles = {
    "inspect_bak_file/filePath",          "cleanup_old_backups_sql/backupDir",
    "build_sftp_target/remoteDir",        "build_sftp_target/filename",
    "build_partial_restore_command/backupFile", "export_masked_dump_command/outputFile",
    "connect/existingFile",  // a flag; the SQLite file is the engine's
};

// What a path held in a record must name.
enum class Rule {
  file,           // a regular file
  optional_file,  // the same, or empty for none
  sqlite,  // a regular file or none yet in a folder; empty is a database in memory
  folder,  // a folder or none yet
};

// A path the page sends inside a record: the record's declared name and
// member key, and the call that carries it.
struct RecordPath {
  const char* field;
  const char* command;
  Rule rule;
  Json (*args)(const std::string& path);
};

// A profile of ENGINE reaching the test's server where one runs, so that
// without the check the path would reach the client library's TLS set-up.
Json profile(const std::string& engine, Json extra) {
  const std::string up = engine == "mysql" ? "MARIADB" : "POSTGRES";
  const auto value = [&](const char* key, const char* otherwise) {
    return dv::test::server_env("DV_" + up + "_" + key).value_or(otherwise);
  };
  Json p = {{"id", "yol-denemesi"},      {"name", "yol"},
            {"db_type", engine},         {"host", value("HOST", "127.0.0.1")},
            {"port", std::stoi(value("PORT", "9"))}, {"user", value("USER", "kimse")},
            {"password", value("PASSWORD", "")}};
  p.update(extra);
  return p;
}

Json tls_profile(const std::string& engine, const char* key, const std::string& path) {
  return {{"session", profile(engine, {{"use_ssl", true}, {"ssl", {{"mode", "required"}, {key, path}}}})}};
}

const RecordPath kRecordPaths[] = {
    {"CsvImportRequest/path", "import_csv", Rule::file,
     [](const std::string& path) {
       return Json{{"request",
                    {{"handle", kHandle}, {"database", "d"}, {"table", "t"}, {"path", path},
                     {"mapping", Json::array({"a"})}, {"options", Json::object()}}}};
     }},
    // A SQLite profile's database member is its file, though not named so.
    {"SessionConfig/database", "connect", Rule::sqlite,
     [](const std::string& path) {
       return Json{{"session", {{"id", "yol-denemesi"}, {"name", "yol"}, {"db_type", "sqlite"}, {"database", path}}}};
     }},
    {"SslConfig/ca_path", "connect", Rule::optional_file, [](const std::string& p) { return tls_profile("mysql", "ca_path", p); }},
    {"SslConfig/ca_path", "connect", Rule::optional_file,
     [](const std::string& p) { return tls_profile("postgres", "ca_path", p); }},
    {"SslConfig/client_cert_path", "connect", Rule::optional_file,
     [](const std::string& p) { return tls_profile("mysql", "client_cert_path", p); }},
    {"SslConfig/client_cert_path", "connect", Rule::optional_file,
     [](const std::string& p) { return tls_profile("postgres", "client_cert_path", p); }},
    {"SslConfig/client_key_path", "connect", Rule::optional_file,
     [](const std::string& p) { return tls_profile("mysql", "client_key_path", p); }},
    {"SslConfig/client_key_path", "connect", Rule::optional_file,
     [](const std::string& p) { return tls_profile("postgres", "client_key_path", p); }},
    {"SshConfig/key_path", "connect", Rule::optional_file,
     [](const std::string& path) {
       const Json ssh = {{"host", dv::test::server_env("DV_SSH_HOST").value_or("127.0.0.1")},
                         {"port", std::stoi(dv::test::server_env("DV_SSH_PORT").value_or("9"))},
                         {"user", dv::test::server_env("DV_SSH_USER").value_or("kimse")},
                         {"auth_method", "publickey"},
                         {"key_path", path}};
       return Json{{"session", profile("mysql", {{"net_type", "sshtunnel"}, {"ssh", ssh}})}};
     }},
    {"LocalBackupOptions/targetDir", "start_local_backup", Rule::folder,
     [](const std::string& path) {
       return Json{{"handle", kHandle},
                   {"options", {{"strategy", "m1ClientDump"}, {"databases", Json::array({"d"})}, {"targetDir", path}}}};
     }},
};

// Members named like a path that name no file the studio opens: a path on
// a server, inside a pack or in a reply, or a program run by name.
const std::set<std::string> kRecordNotLocalFiles = {
    "LocalBackupOptions/mssqlServerBackupDir",  // on the SQL Server's machine
    "LocalBackupOptions/mssqlSftpRemoteDir",    // on the SFTP server
    "LocalBackupOptions/mssqlSqlpackagePath",   // a program, run as any on PATH
    // The share's local mount, which the SQL Server peer's own tests reach:
    // it must be an existing folder, and only a probe file is made in it.
    "LocalBackupOptions/mssqlShareMountDir",
    "AppSettings/log_file_path",  // no log file is written yet
    // Written by the studio, or read from a pack it opened itself.
    "LocalBackupManifest/filePath", "PackFileEntry/path", "RestoreStep/dir", "RestoreStep/file",
    "TriggerChainReport/path",  // a chain of tables
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// command/key for every argument key, named like a path, that a handler
// reads by name.
std::set<std::string> path_keys_read_by_handlers() {
  const fs::path src = fs::path(DV_SOURCE_DIR) / "src";
  std::map<std::string, std::string> command_of;  // handler -> command
  const std::regex line(R"re(\{"(\w+)",\s*(?:sync|async),\s*(?:dv::commands::)?(handle_\w+)\})re");
  const std::string table = read_all(src / "app" / "dispatch" / "command_table.cpp");
  for (std::sregex_iterator it(table.begin(), table.end(), line), end; it != end; ++it)
    command_of[(*it)[2]] = (*it)[1];
  const std::regex handler(R"(void (handle_\w+)\(dv::shell::InvokeRequest&&|void (handle_\w+)\(InvokeRequest&&)");
  const std::regex key(R"re("([A-Za-z]*(?:[Pp]ath|[Ff]ile|[Dd]ir)[A-Za-z]*)")re");
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(src / "commands")) {
    if (e.path().extension() != ".cpp") continue;
    const std::string text = read_all(e.path());
    std::vector<std::pair<std::size_t, std::string>> starts;
    for (std::sregex_iterator it(text.begin(), text.end(), handler), end; it != end; ++it)
      starts.emplace_back(it->position(), (*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::size_t stop = i + 1 < starts.size() ? starts[i + 1].first : text.size();
      const std::string body = text.substr(starts[i].first, stop - starts[i].first);
      const auto command = command_of.find(starts[i].second);
      if (command == command_of.end()) continue;
      for (std::sregex_iterator it(body.begin(), body.end(), key), end; it != end; ++it)
        out.insert(command->second + "/" + (*it)[1].str());
    }
  }
  return out;
}

// Record/key of every member, named like a path, of every record
// declaration in the sources.
std::set<std::string> path_members_of_records() {
  const std::regex record(R"re(record<[^>(]*>\(\s*"(\w+)")re");
  const std::regex member(R"re(field\("(path|file|dir|\w*(?:_path|_file|_dir|[a-z](?:Path|File|Dir)))")re");
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(DV_SOURCE_DIR) / "src")) {
    if (e.path().extension() != ".h" && e.path().extension() != ".cpp") continue;
    const std::string text = read_all(e.path());
    std::vector<std::pair<std::size_t, std::string>> starts;
    for (std::sregex_iterator it(text.begin(), text.end(), record), end; it != end; ++it)
      starts.emplace_back(it->position(), (*it)[1]);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::size_t stop = i + 1 < starts.size() ? starts[i + 1].first : text.size();
      const std::string body = text.substr(starts[i].first, stop - starts[i].first);
      for (std::sregex_iterator it(body.begin(), body.end(), member), end; it != end; ++it)
        out.insert(starts[i].second + "/" + (*it)[1].str());
    }
  }
  return out;
}

TEST(UserPaths, EveryPathInARecordIsListed) {
  std::set<std::string> listed = kRecordNotLocalFiles;
  for (const auto& r : kRecordPaths) {
    EXPECT_NE(dv::app::find_command(r.command), nullptr) << r.command;
    listed.insert(r.field);
  }
  const auto declared = path_members_of_records();
  EXPECT_TRUE(declared.count("LocalBackupOptions/targetDir"));
  for (const auto& f : declared) {
    EXPECT_TRUE(listed.count(f)) << f << " holds a path: add it to kRecordPaths";
  }
}

// The refusal names what is wrong with the path, so that it is the path's
// check that refused and not, say, the unknown session behind it.
bool names_the_path(const std::string& error) {
  for (const std::string_view text :
       {dv::folders::kPathNotAbsolute, dv::folders::kNotARegularFile, dv::folders::kPathHasNul,
        dv::folders::kNotAFolder, dv::backup::kBackupPathHasNul})
    if (error.find(text) != std::string::npos) return true;
  return error.find("boş olamaz") != std::string::npos || error.find(dv::folders::system_error_text(ENOENT)) != std::string::npos;
}

TEST(UserPaths, EveryPathInARecordRefusesWhatItMayNotNameAndTouchesNothing) {
  dv::test::HostilePaths hostile;
  dv::test::CommandSession session;
  const std::string before = hostile.state();
  for (const auto& r : kRecordPaths) {
    for (const auto& p : hostile.all()) {
      // What the member may name: empty is no file (for SQLite one in
      // memory), and a folder is what a backup's target must be.
      if ((r.rule == Rule::optional_file || r.rule == Rule::sqlite) && p.path.empty()) continue;
      const bool allowed = r.rule == Rule::folder && p.what == "folder";
      SCOPED_TRACE(std::string(r.field) + " of " + r.command + ": " + p.what);
      const auto reply = session.invoke(r.command, r.args(p.path));
      EXPECT_FALSE(reply.ok) << reply.body;
      if (!allowed) {
        EXPECT_TRUE(names_the_path(reply.error())) << reply.error();
      }
      EXPECT_EQ(hostile.state(), before);
    }
  }
  EXPECT_FALSE(hostile.fifo_waited()) << "a command waited for a writer of the FIFO";
}

TEST(UserPaths, EveryCommandTakingAPathIsListed) {
  std::set<std::string> listed = kNotLocalFiles;
  for (const auto& c : kPathCommands) {
    EXPECT_NE(dv::app::find_command(c.name), nullptr) << c.name;
    listed.insert(std::string(c.name) + "/" + c.key);
  }
  const auto read = path_keys_read_by_handlers();
  EXPECT_FALSE(read.empty());
  for (const auto& k : read) EXPECT_TRUE(listed.count(k)) << k << " takes a path: add it to kPathCommands";
}

TEST(UserPaths, EveryPathCommandRefusesWhatIsNoFileAndTouchesNothing) {
  dv::test::HostilePaths hostile;
  dv::test::CommandSession session;
  const std::string before = hostile.state();
  for (const auto& c : kPathCommands) {
    for (const auto& p : hostile.all()) {
      SCOPED_TRACE(std::string(c.name) + ": " + p.what);
      Json args = c.args;
      args[c.key] = p.path;
      // The call itself returning is the event; the session's own deadline
      // is generous, and the FIFO lets a stuck reader out after a while.
      const auto r = session.invoke(c.name, args);
      EXPECT_FALSE(r.ok) << r.body;
      EXPECT_FALSE(r.error().empty());
      EXPECT_EQ(hostile.state(), before);
    }
  }
  EXPECT_FALSE(hostile.fifo_waited()) << "a command waited for a writer of the FIFO";
}

// Told not to replace it, every command writing a file of the user's refuses
// one that is there with the kind the page asks the user on, beside the text
// it always had; the file stays. A refusal for another cause has no kind.
TEST(UserPaths, AFileThereIsRefusedWithTheKindThePageAsksOn) {
  dv::test::TempDir dir;
  const fs::path there = dir.path() / "var.txt";
  const fs::path nowhere = dir.path() / "yok" / "x.txt";
  dv::test::write_file(there, "eski");
  dv::test::CommandSession session;
  const std::string exists = std::string(": ") + std::string(dv::folders::kFileExists);
  for (const auto& c : kPathCommands) {
    if (!c.args.contains("overwrite")) continue;
    SCOPED_TRACE(c.name);
    Json args = c.args;
    args["overwrite"] = false;
    args[c.key] = there.string();
    const auto refused = session.invoke(c.name, args);
    EXPECT_FALSE(refused.ok) << refused.body;
    EXPECT_EQ(refused.kind, "file-exists");
    EXPECT_TRUE(refused.error().ends_with(exists)) << refused.error();
    EXPECT_EQ(dv::test::read_file(there), "eski");
    args[c.key] = nowhere.string();
    const auto other = session.invoke(c.name, args);
    EXPECT_FALSE(other.ok) << other.body;
    EXPECT_EQ(other.kind, "") << other.error();
  }
}

// A start of a job writing a user's file, told nothing of replacing it,
// refuses a file that is there: absent is "do not replace".
TEST(UserPaths, AStartToldNothingOfReplacingKeepsAFileThere) {
  dv::test::TempDir dir;
  const fs::path there = dir.path() / "var.txt";
  dv::test::write_file(there, "eski");
  dv::test::CommandSession session;
  const std::set<std::string> starts = {"export_file_start", "dump_file_start", "start_full_backup"};
  std::size_t seen = 0;
  for (const auto& c : kPathCommands) {
    if (!starts.contains(c.name)) continue;
    SCOPED_TRACE(c.name);
    ++seen;
    Json args = c.args;
    args.erase("overwrite");
    args[c.key] = there.string();
    const auto refused = session.invoke(c.name, args);
    EXPECT_FALSE(refused.ok) << refused.body;
    EXPECT_EQ(refused.kind, "file-exists");
    EXPECT_EQ(dv::test::read_file(there), "eski");
  }
  EXPECT_EQ(seen, starts.size());
}

}  // namespace

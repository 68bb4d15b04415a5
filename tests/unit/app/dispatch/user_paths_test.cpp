// Every command that takes the path of a file on this machine, fed the
// paths a user may name by mistake: each answers with a refusal, waits for
// no writer of a FIFO and changes nothing on disk. The list is held against
// the keys the command handlers read, so that a new command taking a path
// cannot be left out.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatch/command_table.h"
#include "support/command_session.h"
#include "support/hostile_paths.h"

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

}  // namespace

// The CRUD preview of a 300-column table with every option set and the
// cursor wizard's preview of a 200-variable request, through their
// commands, each timed from outside against MariaDB parsing the same
// CREATE PROCEDURE texts (PREPARE only: nothing is created).
//
//   dv_bench_procgen --setup DIR CRUD CURSOR   makes the table and writes
//                                              DIR/crud.sql and DIR/cursor.sql
//                                              (the texts' PREPAREs, CRUD and
//                                              CURSOR times, for the client)
//   dv_bench_procgen --crud ROUNDS             preview_crud_procedures_with_options
//   dv_bench_procgen --cursor ROUNDS           preview_cursor_procedure
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands/procgen/crud_commands.h"
#include "commands/procgen/cursor_commands.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "support/invoke_command.h"

namespace {

using Json = nlohmann::ordered_json;
using dv::bench::BenchApp;
using dv::bench::invoke;

// Setup drops and recreates this database, so it must never name one whose data matters. The name
// goes unquoted into DROP, CREATE and USE, which means it has to stay a plain identifier.
constexpr const char* kDatabase = "dv_bench_procgen";
constexpr int kColumns = 300;
constexpr int kVariables = 200;

// Six named columns the options pick, then plain ones of five kinds.
std::string wide_table() {
  // Narrow texts: InnoDB caps a row at 8,126 bytes.
  static const char* kinds[] = {"INT NULL", "VARCHAR(10) NULL", "DECIMAL(12,2) NULL", "DATETIME NULL", "TEXT NULL"};
  // These six columns come first because crud_args and cursor_args pick several of them by name;
  // renaming one here means changing the requests too.
  std::string t = "CREATE TABLE wide (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, title VARCHAR(200) NOT NULL, "
                  "created_by VARCHAR(128) NOT NULL, updated_by VARCHAR(128) NULL, version INT NOT NULL DEFAULT 0, "
                  "is_deleted TINYINT(1) NOT NULL DEFAULT 0";
  // Counting starts at 6 to allow for the six named columns, so c6 to c299 bring the table to
  // exactly 300. The kind follows the number: c10 is INT (10 % 5 = 0), c11 VARCHAR(10) and c12
  // DECIMAL.
  for (int i = 6; i < kColumns; ++i) t += ", c" + std::to_string(i) + " " + kinds[i % 5];
  return t + ")";
}

// The request names the table but carries no column list, so wide has to exist on the server
// before it is sent. wide_archive and crud_errors are only names passed to the generator; setup
// creates neither.
Json crud_args(const Json& handle) {
  // Columns named here must be ones wide_table makes. The plain columns start at c6, so c10, c11
  // and c12 exist while c5 would not.
  const Json options = {{"softDeleteColumn", "is_deleted"},
                        {"rowVersionColumn", "version"},
                        {"definer", "dv@127.0.0.1"},
                        {"sqlSecurity", "DEFINER"},
                        {"chunkSize", 500},
                        {"grantUsers", {"dv_app@%"}},
                        {"sortColumns", {"title", "id", "c10"}},
                        {"archiveTable", "wide_archive"},
                        {"actorColumns", true},
                        {"errorLogTable", "crud_errors"},
                        {"filterColumns", {"title", "created_by", "c11", "c12"}}};
  return {{"handle", handle}, {"database", kDatabase}, {"table", "wide"}, {"options", options}};
}

// A copy job of 200 columns with the cursor form's options.
Json cursor_args(const Json& handle) {
  // The three lists grow in one loop so that their positions stay matched. After two turns they
  // end in "id, c1", "id, c1" and "v_id, v_c1"; the INSERT's brackets are closed only when the
  // spec is built.
  std::string select = "SELECT ", insert = "INSERT INTO `" + std::string(kDatabase) + "`.copy (", values;
  Json variables = Json::array();
  for (int i = 0; i < kVariables; ++i) {
    const std::string c = i ? "c" + std::to_string(i) : "id";
    const std::string sep = i ? ", " : "";
    select += sep + c;
    insert += sep + c;
    values += sep + "v_" + c;
    // Each variable is a [name, type] pair with the bare column name, while the body reads it with
    // the v_ prefix. Types alternate: ["id", "INT"], then ["c1", "VARCHAR(40)"].
    variables.push_back(Json::array({c, i % 2 ? "VARCHAR(40)" : "INT"}));
  }
  const Json spec = {{"name", "copy_rows"},
                     {"selectSql", select + " FROM `" + kDatabase + "`.wide WHERE is_deleted = 0"},
                     {"variables", variables},
                     {"bodySql", insert + ") VALUES (" + values + ");"},
                     {"autoTypeInference", true},
                     {"typeOfBinding", "TYPE OF wide.title"},
                     {"perRowErrorIsolation", true},
                     {"commitEvery", 500},
                     {"progressLogging", true},
                     {"autoUpdatePk", true},
                     {"updateTable", "wide"},
                     {"updatePkColumn", "id"},
                     {"longLockWarning", true},
                     {"chunkSize", 1000}};
  return {{"handle", handle}, {"spec", spec}};
}

// Writes rounds times texts PREPARE lines, so 3 texts and 10 rounds give 30. It needs at least one
// of each, because the closing DEALLOCATE expects s to exist.
bool write_prepares(const std::string& path, const std::vector<std::string>& texts, int rounds) {
  std::ofstream out(path);
  out << "USE " << kDatabase << ";\n";
  // PREPARE takes its statement as a string literal, hence the quoting of the whole procedure
  // text. Reusing the name s makes the server drop the previous statement, so a single DEALLOCATE
  // at the end is enough.
  for (int r = 0; r < rounds; ++r)
    for (const std::string& t : texts)
      out << "PREPARE s FROM " << dv::db::quote_literal_doubled(dv::db::ServerFlavour::Mariadb, t) << ";\n";
  out << "DEALLOCATE PREPARE s;\n";
  // A failed open leaves the stream in a failed state through all the writes, so this one test
  // covers it as well.
  return static_cast<bool>(out);
}

bool setup(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, BenchApp& app, const Json& handle,
           const std::string& dir, int crud_rounds, int cursor_rounds) {
  // USE has to run before the last statement, since wide_table gives the table no database name.
  // Dropping first lets setup be run again over an earlier one.
  auto made = m.execute_batch(h,
                              {std::string("DROP DATABASE IF EXISTS ") + kDatabase,
                               std::string("CREATE DATABASE ") + kDatabase + " CHARACTER SET utf8mb4",
                               std::string("USE ") + kDatabase, wide_table()},
                              std::nullopt, false);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return false;
  }
  // Both previews are fetched before either file is written, so a failed preview leaves files from
  // an earlier setup as they were.
  auto crud = invoke(app, dv::commands::handle_preview_crud_procedures_with_options,
                     "preview_crud_procedures_with_options", crud_args(handle));
  auto cursor =
      invoke(app, dv::commands::handle_preview_cursor_procedure, "preview_cursor_procedure", cursor_args(handle));
  if (!crud || !cursor) return false;
  const Json statements = Json::parse(*crud)["statements"];
  std::vector<std::string> procedures;
  // The generator's CREATE TABLE statements are left out because the client is meant to time
  // procedure texts only. The test is a case-sensitive match at the very start of the text.
  for (const auto& s : statements)
    if (!s.get<std::string>().starts_with("CREATE TABLE")) procedures.push_back(s);
  const Json c = Json::parse(*cursor);
  std::vector<std::string> cursor_texts = {c["statement"]};
  // The chunked form is optional in the reply, so cursor.sql holds one or two texts per round.
  if (c.contains("chunkedAlternative")) cursor_texts.push_back(c["chunkedAlternative"]);
  // The byte figures are the sizes of the whole JSON replies, including statements left out above,
  // not the sum of the texts written.
  std::printf("%zu CRUD procedures (%zu bytes), %zu cursor procedures (%zu bytes)\n", procedures.size(),
              crud->size(), cursor_texts.size(), cursor->size());
  // DIR must already exist, as opening a file creates no directories. If crud.sql fails,
  // cursor.sql is not attempted.
  return write_prepares(dir + "/crud.sql", procedures, crud_rounds) &&
         write_prepares(dir + "/cursor.sql", cursor_texts, cursor_rounds);
}

// Sends the same request rounds times, one after another, and stops with status 1 at the first
// failure. The arguments are built once by the caller, so the loop adds only a copy of them.
int previews(BenchApp& app, void (*handler)(dv::shell::InvokeRequest&&), const char* name, const Json& args,
             int rounds) {
  std::size_t bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    auto body = invoke(app, handler, name, args);
    if (!body) return 1;
    bytes += body->size();
  }
  std::printf("%s x %d: %zu reply bytes\n", name, rounds, bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  auto s = dv::bench::connect_mariadb_session();
  if (!s) return 1;
  // The count is always the last argument. With "--crud 50" it is 50; with "--setup DIR 10 20" it
  // is the CURSOR count 20, and CRUD is read from argv[3]. Without a count it stays 0, which the
  // preview modes turn down.
  const int rounds = argc > 2 ? std::stoi(argv[argc - 1]) : 0;
  if (mode == "--setup" && argc > 4)
    return setup(*s->manager, s->handle, s->app, s->handle_json, argv[2], std::stoi(argv[3]), rounds) ? 0 : 1;
  if (mode == "--crud" && rounds > 0)
    return previews(s->app, dv::commands::handle_preview_crud_procedures_with_options,
                    "preview_crud_procedures_with_options", crud_args(s->handle_json), rounds);
  if (mode == "--cursor" && rounds > 0)
    return previews(s->app, dv::commands::handle_preview_cursor_procedure, "preview_cursor_procedure",
                    cursor_args(s->handle_json), rounds);
  // Status 2 marks a wrong command line, while 1 means that the connection, setup or a preview
  // failed.
  std::fprintf(stderr, "usage: %s --setup DIR CRUD CURSOR | --crud ROUNDS | --cursor ROUNDS\n", argv[0]);
  return 2;
}

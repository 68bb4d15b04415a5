// A CSV import refused by the server names the file's line of the refused
// record, past fields that span lines, with the text its row meets when the
// batch's rows go in one by one; the refused batch keeps nothing, the
// batches before it stay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "db/manager/manager.h"
#include "import/csv_import/csv_import.h"
#include "integration/exchange/servers_fixture.h"
#include "support/recording_engine.h"

namespace dv::import {
namespace {

using dv::db::CellValue;
using dv::db::DataChange;
using dv::profiles::EngineKind;
using dv::profiles::SessionConfig;

constexpr int kRecords = 5000;
constexpr std::uint64_t kBatch = 500;

// The file: a header, then records id 1..kRecords of (id, name, note); every
// tenth note spans three lines (LF or CR LF), and EDIT may change a record's
// id and name. The line each record begins on, by id's position.
struct Csv {
  std::string text;
  std::vector<std::uint64_t> lines;  // lines[k]: record k+1
};

Csv build_csv(const std::function<void(int, std::string&, std::string&)>& edit) {
  Csv out;
  out.text = "id,name,note\r\n";
  std::uint64_t line = 2;
  for (int k = 1; k <= kRecords; ++k) {
    std::string id = std::to_string(k), name = "r" + std::to_string(k % 1000);
    edit(k, id, name);
    const bool spans = k % 10 == 0;
    const char* end = k % 20 == 0 ? "\r\n" : "\n";
    const std::string note = spans ? "\"first" + std::string(end) + "second, \"\"quoted\"\"" + end + "third\"" : "n";
    out.lines.push_back(line);
    out.text += id + "," + name + "," + note + end;
    line += spans ? 3 : 1;
  }
  return out;
}

class ImportRefusals : public dv::test::ManagerTest {
 protected:
  dv::Expected<CsvImportResult> import_text(const dv::db::ConnectionHandle& h, const std::string& db,
                                            const std::string& table, const std::string& text) {
    const std::string csv = testing::TempDir() + "dv_x_refusal_" + tag_ + ".csv";
    std::FILE* f = std::fopen(csv.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    CsvImportOptions o;
    o.batch_size = kBatch;
    auto done = import_csv(m_, sink_, {h, db, table, csv, {"id", "name", "note"}, o});
    std::remove(csv.c_str());
    return done;
  }

  const std::string tag_ = std::to_string(::getpid());
  dv::test::RecordingSink sink_;
};

TEST_F(ImportRefusals, NameTheRefusedRecordsLineOnMariadbAndPostgresql) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  const std::string name = "dv_x_refusal_" + tag_;
  maria.database.reset();
  struct Server {
    SessionConfig profile;
    std::string database;
    std::string quoted;
    std::string too_long;   // a fragment of the server's text for a name too long
    std::string duplicate;  // and for a key taken
  };
  const Server servers[] = {
      {maria, name, "`" + name + "`", "Data too long for column 'name'", "Duplicate entry"},
      {pg, *pg.database, "\"" + name + "\"", "value too long for type character varying(5)",
       "duplicate key value violates unique constraint"},
  };
  // Record 4,400 (in the ninth batch) refused; record 4,999 read as id 17
  // (a key of the first batch); record 4,010 read as id 4,003, a key its
  // own batch wrote before it.
  struct Case {
    const char* what;
    int record;
    std::function<void(int, std::string&, std::string&)> edit;
    bool too_long;
  };
  const Case cases[] = {
      {"a name too long", 4400, [](int k, std::string&, std::string& n) { if (k == 4400) n = "too long"; }, true},
      {"a key of a committed batch", 4999, [](int k, std::string& id, std::string&) { if (k == 4999) id = "17"; },
       false},
      {"a key of its own batch", 4010, [](int k, std::string& id, std::string&) { if (k == 4010) id = "4003"; },
       false},
  };
  for (const Server& s : servers) {
    SCOPED_TRACE(s.profile.name);
    const auto h = open(s.profile);
    const bool maria_db = s.profile.db_type == EngineKind::Mysql;
    if (maria_db) {
      exec(h, "DROP DATABASE IF EXISTS " + s.quoted);
      exec(h, "CREATE DATABASE " + s.quoted);
    }
    exec(h, "DROP TABLE IF EXISTS " + s.quoted, s.database);
    exec(h, "CREATE TABLE " + s.quoted + " (id INT PRIMARY KEY, name VARCHAR(5), note TEXT)" +
                (maria_db ? " ENGINE=InnoDB" : ""),
         s.database);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      exec(h, "DELETE FROM " + s.quoted, s.database);
      const Csv csv = build_csv(c.edit);
      const auto refused = import_text(h, s.database, name, csv.text);
      ASSERT_FALSE(refused);
      const std::uint64_t kept = (c.record - 1) / kBatch * kBatch;

      // The text the record's row meets when its batch's rows go in one by
      // one, into the table as the import left it.
      const std::size_t first = kept;
      std::vector<DataChange> batch;
      for (int k = static_cast<int>(first) + 1; k <= c.record; ++k) {
        std::string id = std::to_string(k), n = "r" + std::to_string(k % 1000);
        c.edit(k, id, n);
        batch.push_back({"insert", {}, {{"id", CellValue{std::int64_t{std::stoi(id)}}}, {"name", CellValue{n}}}});
      }
      const auto alone = m_.apply_data_changes(h, s.database, name, batch);
      ASSERT_FALSE(alone);
      EXPECT_EQ(refused.error(), "Satır " + std::to_string(csv.lines[c.record - 1]) + ": " + alone.error().message() +
                                     "; " + std::to_string(kept) + " satır eklendi");
      EXPECT_NE(refused.error().find(c.too_long ? s.too_long : s.duplicate), std::string::npos) << refused.error();
      EXPECT_EQ(rows(h, "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM " + s.quoted, s.database),
                std::to_string(kept) + "|" + std::to_string(kept) + "\n");
    }
    if (maria_db) exec(h, "DROP DATABASE " + s.quoted);
    else exec(h, "DROP TABLE " + s.quoted, s.database);
  }
}

}  // namespace
}  // namespace dv::import

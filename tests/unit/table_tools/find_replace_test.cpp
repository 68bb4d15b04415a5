// Find and replace on SQLite files through the recording engine: dry run
// against writing, the row limit, keyless tables, a column named twice and
// one transaction for every table's writes.
#include <gtest/gtest.h>

#include "support/recorded_sqlite.h"
#include "table_tools/find_replace.h"

namespace dv::table_tools {
namespace {

using dv::db::ServerFlavour;

// Searches text cells of SQLite tables for a word and either reports the replacements or writes
// them. The fixture fills one table whose rows cover the cases of matching, and request() asks for
// the same search with the dry run as a switch. A test compares three things: the reported
// matches, the change sets the engine was given, and the cells read back afterwards. A change set
// is recorded as the number of changed rows per table, which shows whether several tables went to
// the database together. The last test reads requests from JSON and touches no database.
class FindReplaceSqlite : public dv::test::RecordedSqliteTest {
 protected:
  void SetUp() override {
    engine_ = &install();
    h_ = open("data.db");
    exec(h_, "CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT, body VARCHAR(40), n INT)");
    // Row 1 has the word in both cells and twice in one of them, row 2 has no match and a null,
    // row 3 has a capital dotted İ and a blob in a text column, and row 4 has the word inside a
    // longer one.
    exec(h_, "INSERT INTO notes VALUES (1, 'Kedi ve kedi', 'bir kedi', 1), (2, 'köpek', NULL, 2), "
             "(3, 'KEDİ', x'6b656469', 3), (4, 'kediler', 'kedi', 4)");
  }
  FindReplaceRequest request(std::vector<std::string> tables, bool dry) {
    FindReplaceRequest r;
    r.handle = h_;
    r.database = "main";
    r.tables = std::move(tables);
    r.search = "kedi";
    r.replace = "kuş";
    r.dry_run = dry;
    return r;
  }
  // Writes a bar after every cell and a line end after every row. A cell that is not text, a null
  // or a blob, shows as a question mark.
  std::string rows(const std::string& sql) {
    auto r = m_.run_query(h_, sql, std::nullopt);
    EXPECT_TRUE(r) << sql;
    std::string out;
    for (const auto& row : r->rows) {
      for (const auto& c : row) out += (std::holds_alternative<std::string>(c) ? std::get<std::string>(c) : "?") + "|";
      out += "\n";
    }
    return out;
  }
  // Gives the reply as JSON or else the error text, so one comparison covers both outcomes.
  std::string text(const dv::Expected<FindReplaceResult>& r) { return r ? dv::json::write(*r).dump() : r.error(); }

  dv::test::RecordingEngine* engine_ = nullptr;
  dv::db::ConnectionHandle h_;
};

TEST_F(FindReplaceSqlite, ADryRunReportsWhatWritingThenChanges) {
  const std::string before = rows("SELECT title, body FROM notes ORDER BY id");
  auto dry = find_replace(m_, ServerFlavour::Sqlite, request({"notes"}, true));
  // A match is a cell, not an occurrence: "Kedi ve kedi" is one match with both words replaced.
  // KEDİ matches kedi, so ignoring case covers the dotted İ. Rows count from 1, and the blob in
  // row 3 gives no match.
  const std::string matches =
      R"([{"row":1,"column":"title","old":"Kedi ve kedi","new":"kuş ve kuş"},)"
      R"({"row":1,"column":"body","old":"bir kedi","new":"bir kuş"},)"
      R"({"row":3,"column":"title","old":"KEDİ","new":"kuş"},)"
      R"({"row":4,"column":"title","old":"kediler","new":"kuşler"},)"
      R"({"row":4,"column":"body","old":"kedi","new":"kuş"}])";
  EXPECT_EQ(text(dry), R"({"tables":[{"table":"notes","matches":)" + matches +
                           R"(,"applied":0,"scanLimited":false,"error":null}],"totalMatches":5,"totalApplied":0})");
  EXPECT_EQ(rows("SELECT title, body FROM notes ORDER BY id"), before);
  EXPECT_TRUE(engine_->change_sets.empty());

  auto wrote = find_replace(m_, ServerFlavour::Sqlite, request({"notes"}, false));
  // The matches are the same as in the dry run. Applied counts rows, not cells: the five matches
  // lie in rows 1, 3 and 4, so three are written.
  EXPECT_EQ(text(wrote), R"({"tables":[{"table":"notes","matches":)" + matches +
                             R"(,"applied":3,"scanLimited":false,"error":null}],"totalMatches":5,"totalApplied":3})");
  // One change set holding one table with three changed rows.
  EXPECT_EQ(engine_->change_sets, (std::vector<std::vector<std::size_t>>{{3}}));
  // The question marks are the null of row 2 and the blob of row 3, neither turned into text.
  EXPECT_EQ(rows("SELECT title, body FROM notes ORDER BY id"),
            "kuş ve kuş|bir kuş|\nköpek|?|\nkuş|?|\nkuşler|kuş|\n");
}

TEST_F(FindReplaceSqlite, WholeWordCaseAndAColumnNamedTwice) {
  auto r = request({"notes"}, false);
  r.case_sensitive = true;
  r.whole_word = true;
  // With case and whole words kept, only the second word of row 1 fits: Kedi and KEDİ differ in
  // case and kediler is longer. Naming the column twice reports that cell twice, yet the row is
  // written once.
  r.columns = {"title", "title"};
  auto done = find_replace(m_, ServerFlavour::Sqlite, r);
  ASSERT_TRUE(done) << done.error();
  ASSERT_EQ(done->tables[0].matches.size(), 2u);  // searched twice, written once
  EXPECT_EQ(done->tables[0].matches[1].new_text, "Kedi ve kuş");
  EXPECT_EQ(done->tables[0].applied, 1u);
  EXPECT_EQ(rows("SELECT title FROM notes WHERE id IN (1, 4) ORDER BY id"), "Kedi ve kuş|\nkediler|\n");
}

TEST_F(FindReplaceSqlite, TheRowLimitStopsTheScan) {
  exec(h_, "CREATE TABLE empty (id INTEGER PRIMARY KEY, s TEXT)");
  struct Case {
    std::optional<std::uint32_t> max_rows;
    std::size_t matches;
    bool limited;
  };
  // The table has four rows. A limit of 0 still scans one row, which holds two matches. A limit of
  // 4 finds all five but is reported as limited, since the scan stopped at the limit; 5 is not
  // reached. The 99 merely labels the unlimited case in a failure message.
  for (const Case& c : {Case{0, 2, true}, Case{4, 5, true}, Case{5, 5, false}, Case{std::nullopt, 5, false}}) {
    auto r = request({"notes", "empty"}, true);
    r.max_rows = c.max_rows;
    auto done = find_replace(m_, ServerFlavour::Sqlite, r);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->tables[0].matches.size(), c.matches) << c.max_rows.value_or(99);
    EXPECT_EQ(done->tables[0].scan_limited, c.limited) << c.max_rows.value_or(99);
    // The limit is judged per table, so an empty table is not limited even after one that was.
    EXPECT_FALSE(done->tables[1].scan_limited);
    EXPECT_TRUE(done->tables[1].matches.empty());
  }
}

TEST_F(FindReplaceSqlite, AKeylessTableStopsAtItsFirstEditAndTheNextTableGoesOn) {
  exec(h_, "CREATE TABLE loose (s TEXT)");
  // The first two rows do not match and need no key, so the trouble starts at row 3. The match
  // found there is still reported, and row 4 is not looked at.
  exec(h_, "INSERT INTO loose VALUES ('a'), ('b'), ('kedi'), ('kedi kedi')");
  auto done = find_replace(m_, ServerFlavour::Sqlite, request({"loose", "notes", "nothing"}, false));
  ASSERT_TRUE(done) << done.error();
  const auto& loose = done->tables[0];
  ASSERT_EQ(loose.matches.size(), 1u);
  EXPECT_EQ(loose.matches[0].row, 3u);
  EXPECT_EQ(loose.error.value_or(""), "Tabloda birincil anahtar yok; güvenli değiştirme yapılamaz");
  EXPECT_EQ(loose.applied, 0u);
  EXPECT_EQ(rows("SELECT s FROM loose WHERE s LIKE 'kedi%'"), "kedi|\nkedi kedi|\n");
  // The failure of the keyless table does not hold back the three rows of the next one.
  EXPECT_EQ(done->tables[1].applied, 3u);
  EXPECT_FALSE(done->tables[1].error);
  // SQLite reads a missing table as one without columns.
  EXPECT_EQ(done->tables[2].error.value_or(""), "Aranacak metin kolonu bulunamadı");
  // A dry run on the keyless table is no error.
  auto dry = find_replace(m_, ServerFlavour::Sqlite, request({"loose"}, true));
  ASSERT_TRUE(dry);
  // Nothing is written, so no row has to be found again by key and the scan reaches both matches.
  EXPECT_EQ(dry->tables[0].matches.size(), 2u);
  EXPECT_FALSE(dry->tables[0].error);
}

TEST_F(FindReplaceSqlite, AFailingWriteLeavesEveryTableAsItWas) {
  // Takes at most five characters: kedi fits with four, but its replacement below has seven and is
  // refused.
  exec(h_, "CREATE TABLE tight (id INTEGER PRIMARY KEY, s TEXT CHECK (length(s) < 6))");
  exec(h_, "INSERT INTO tight VALUES (1, 'kedi')");
  auto r = request({"notes", "tight"}, false);
  r.replace = "kocaman";
  auto done = find_replace(m_, ServerFlavour::Sqlite, r);
  ASSERT_FALSE(done);
  // Compares the beginning of the message, leaving the rest of SQLite's text open.
  EXPECT_EQ(done.error().rfind("Sorgu çalıştırılamadı: CHECK constraint failed", 0), 0u) << done.error();
  // Both tables are in one set, three rows and then one. The refusal of the last row therefore
  // takes back the three of notes as well.
  EXPECT_EQ(engine_->change_sets, (std::vector<std::vector<std::size_t>>{{3, 1}}));
  EXPECT_EQ(rows("SELECT title FROM notes WHERE id = 1"), "Kedi ve kedi|\n");
  EXPECT_EQ(rows("SELECT s FROM tight"), "kedi|\n");
}

TEST_F(FindReplaceSqlite, TablesFailOnTheirOwnAndTheRequestOnItsSearch) {
  auto r = request({"notes", "notes"}, true);
  // Column names are matched by exact case, so Body is not the column body. This is an error of
  // the table, and the request itself succeeds.
  r.columns = {"title", "Body"};
  auto done = find_replace(m_, ServerFlavour::Sqlite, r);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->tables.size(), 2u);
  EXPECT_EQ(done->tables[1].error.value_or(""), "\"Body\" kolonu tabloda yok");
  // An empty search is refused for the whole request, before the tables are considered one by one.
  r.search = "";
  EXPECT_EQ(text(find_replace(m_, ServerFlavour::Sqlite, r)), "Aranacak metin boş olamaz");
  // A single space is a valid search text: it is not trimmed to nothing. With no tables the reply
  // is empty and its totals are zero.
  r.search = " ";
  r.tables = {};
  EXPECT_EQ(text(find_replace(m_, ServerFlavour::Sqlite, r)), R"({"tables":[],"totalMatches":0,"totalApplied":0})");
}

TEST(FindReplaceRequestReader, DefaultsAndTheArrayForm) {
  // Parses and reads within the call, so the temporary strings passed by c_str() below live long
  // enough; the returned request owns its values.
  auto read = [](const char* text) {
    FindReplaceRequest r;
    auto j = nlohmann::ordered_json::parse(text);
    dv::json::ValueCursor c(j);
    dv::json::read(c, r);
    return r;
  };
  const char* handle = R"({"session_id":"s","connected_at_ms":0,"server_version":null,"net_type":"tcp"})";
  auto r = read((std::string(R"({"handle":)") + handle +
                 R"(,"database":"d","tables":["t"],"search":"x","caseSensitive":true,"wholeWord":false})")
                    .c_str());
  // A request that does not say otherwise is a dry run, so leaving the key out cannot write
  // anything.
  EXPECT_TRUE(r.dry_run);
  EXPECT_FALSE(r.replace);
  EXPECT_FALSE(r.max_rows);
  EXPECT_TRUE(r.columns.empty());
  // In the array form the place decides the meaning. The last three values are the columns, the
  // dry run switch and the row limit, so the false before 7 asks for writing.
  r = read((std::string("[") + handle + R"(,"d",["t"],"x","y",false,true,["c"],false,7])").c_str());
  EXPECT_EQ(r.replace.value_or(""), "y");
  EXPECT_FALSE(r.dry_run);
  EXPECT_EQ(r.max_rows.value_or(0), 7u);
  EXPECT_EQ(r.columns, std::vector<std::string>{"c"});
}

}  // namespace
}  // namespace dv::table_tools

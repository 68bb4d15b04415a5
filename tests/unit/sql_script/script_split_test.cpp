/*
 * Cuts SQL scripts into statements and client commands under MySQL, PostgreSQL, SQLite, Firebird
 * and SQL Server rules and compares the pieces with expected ones. Tables of short scripts go
 * through check and pieces, which drain a fresh ScriptSplitter and compare its texts. SQLite's
 * cuts are also held against the SQLite library, by sqlite3_complete and by rebuilding a database
 * from the pieces. Larger scripts are checked by counting pieces against lines_starting, which
 * reads the text without the splitter. A splitter carries its position, terminator and backslash
 * rule from one next() to the next, so the order of calls on it matters.
 */
#include "sql_script/script_split.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "support/package_scripts.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dv::sql_script {
namespace {

using D = ScriptDialect;

// The pieces of TEXT as texts, a client command marked with "!"; every
// piece's [from, to) must hold its sql.
std::vector<std::string> pieces(std::string_view text, D dialect, bool backslashes = false) {
  std::vector<std::string> out;
  // The third argument says whether a backslash in an ordinary quoted string escapes the character
  // after it. It is the starting value only; set_backslash_escapes can change it between pieces.
  ScriptSplitter splitter(text, dialect, backslashes);
  while (auto s = splitter.next()) {
    EXPECT_LE(s->from, s->to);
    // The position may lie past the piece's end, since the terminator is consumed but is not part
    // of the piece: for "SELECT 1; SELECT 2" the first piece is [0, 8) and the ";" at 8 is already
    // behind the splitter.
    EXPECT_LE(s->to, splitter.position());
    // The sql must be an exact slice of the script, with no trimming or rewriting inside it, so
    // that from and to can be used to mark the piece in the original text. This holds for client
    // commands too.
    EXPECT_EQ(text.substr(s->from, s->to - s->from), s->sql) << text;
    out.push_back((s->client_command ? "!" : "") + s->sql);
  }
  // Running out of pieces must mean that the whole text was read, including trailing blanks,
  // comments and empty statements that yield no piece. A splitter that gave up early would
  // otherwise pass whenever the lost tail was not in the expected list.
  EXPECT_EQ(splitter.position(), text.size());
  return out;
}

// One script with the pieces it must give, in order. In expected, a leading "!" stands for the
// client_command flag and is not part of the piece's sql.
struct Case {
  std::string text;
  bool backslashes;
  std::vector<std::string> expected;
};

void check(D dialect, const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the script is
  // printed because the cases have no names.
  for (const auto& c : cases) EXPECT_EQ(pieces(c.text, dialect, c.backslashes), c.expected) << c.text;
}

TEST(ScriptSplitter, MysqlCutsAsItsClientDoes) {
  // The terminator is state that DELIMITER changes: after "DELIMITER $$" the ";" in the procedure
  // body no longer cuts, while "$$" inside 'x$$' is still string text. In "select 1; delimiter
  // //\nselect 7//" the word is not at a line's start, so ";" stays in force and the rest is a
  // single piece. USE at a line's start ends with its line even without a ";", yet is not marked
  // as a client command. An unclosed string is kept up to the text's end, an unclosed comment is
  // dropped.
  check(D::mysql,
        {
            {"INSERT INTO notes VALUES ('it\\'s done; DELETE FROM notes; ok');",
             true,
             {"INSERT INTO notes VALUES ('it\\'s done; DELETE FROM notes; ok')"}},
            // NO_BACKSLASH_ESCAPES: the backslash is a character, the quote closes.
            {"INSERT INTO notes VALUES ('it\\'s done; DELETE FROM notes; ok');",
             false,
             {"INSERT INTO notes VALUES ('it\\'s done", "DELETE FROM notes", "ok');"}},
            {"SELECT \"a\\\"; b\"; SELECT 2", true, {"SELECT \"a\\\"; b\"", "SELECT 2"}},
            {"SELECT 'a''; b', \"c\"\"; d\", `e``; f`, `g\\`; SELECT 2;",
             true,
             {"SELECT 'a''; b', \"c\"\"; d\", `e``; f`, `g\\`", "SELECT 2"}},
            {"DELIMITER $$\nCREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\n  SELECT 'x$$';\nEND$$\nDELIMITER ;\nCALL p();",
             true,
             {"!DELIMITER $$", "CREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\n  SELECT 'x$$';\nEND", "!DELIMITER ;",
              "CALL p()"}},
            {"delimiter //  \nCREATE FUNCTION f() RETURNS INT RETURN 1//\n  Delimiter ;\nSELECT f()",
             true,
             {"!delimiter //", "CREATE FUNCTION f() RETURNS INT RETURN 1", "!Delimiter ;", "SELECT f()"}},
            // A word that merely begins with it is no command.
            {"DELIMITERS;", true, {"DELIMITERS"}},
            // The client's commands stand at a line's start, comment lines before them or not.
            {"-- c\n/* x */\n  delimiter //\nselect 6//", true, {"!delimiter //", "select 6"}},
            {"select 1; delimiter //\nselect 7//", true, {"select 1", "delimiter //\nselect 7//"}},
            {"/* c */ delimiter //\nselect 8//", true, {"delimiter //\nselect 8//"}},
            {"use a -- x\nselect 1;\nUSE\tb ; select 2;\nselect 3; use c\nselect 4;\nusers;",
             true,
             {"use a", "select 1", "USE\tb", "select 2", "select 3", "use c\nselect 4", "users"}},
            {"select 1;\nquit;\nselect 2;\n exit\nselect 3; exit\n", true, {"select 1", "!quit", "select 2", "!exit", "select 3", "exit"}},
            {"/*!40014 SET FOREIGN_KEY_CHECKS=0 */;\n/*M!100100 SET x=1 */;\n/*!40101 SET a=1 */ /* note */;",
             true,
             {"/*!40014 SET FOREIGN_KEY_CHECKS=0 */", "/*M!100100 SET x=1 */", "/*!40101 SET a=1 */"}},
            // The client cuts inside an executable comment as in code.
            {"SELECT 1 /*!40101 , 2; SELECT 3 */;", true, {"SELECT 1 /*!40101 , 2", "SELECT 3 */"}},
            // A dump's trigger, as the dump writes it.
            {"DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t BEFORE INSERT ON "
             "a FOR EACH ROW BEGIN SET NEW.x = 1; SET NEW.y = 2; END */;;\nDELIMITER ;\n",
             true,
             {"!DELIMITER ;;",
              "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t BEFORE INSERT ON a FOR EACH "
              "ROW BEGIN SET NEW.x = 1; SET NEW.y = 2; END */",
              "!DELIMITER ;"}},
            // "--" is a comment only before a blank; "#" always; /*+ */ is one too.
            {"SELECT 4--5;\n# note; here\nSELECT 1; -- x; y\nSELECT 2 /* ; */ + 1 /*+ ; */;\n--\n--\tz;\nSELECT 3",
             true,
             {"SELECT 4--5", "SELECT 1", "SELECT 2 /* ; */ + 1", "SELECT 3"}},
            {"SELECT 1;\n-- only a comment;\n/* x; */;\n;\n  ", true, {"SELECT 1"}},
            {"SELECT 1\\g SELECT 2\\G\nSELECT 3", true, {"SELECT 1", "SELECT 2", "SELECT 3"}},
            {"SELECT 1; SELECT 'abc; def", true, {"SELECT 1", "SELECT 'abc; def"}},
            {"SELECT 1; SELECT 2 /* no end; ", true, {"SELECT 1", "SELECT 2"}},
        });
}

TEST(ScriptSplitter, PostgresCutsAsPsqlDoes) {
  // A ";" does not cut inside dollar quotes, parentheses, nested comments or a BEGIN ATOMIC body.
  // Such a body needs its CASE and END words counted: the END of "CASE WHEN true THEN 1 END"
  // closes the CASE alone, so the body goes on to the END that follows "SELECT 2;". A plain
  // "begin" opens no body, which is why "begin; select 2; end;" gives three pieces. E'' strings
  // take backslash escapes even where the flag is false.
  check(D::postgres,
        {
            {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql; SELECT 2;",
             false,
             {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql", "SELECT 2"}},
            {"DO $body$ BEGIN RAISE NOTICE '$$;'; END $body$; SELECT 2",
             false,
             {"DO $body$ BEGIN RAISE NOTICE '$$;'; END $body$", "SELECT 2"}},
            // $ within a word and $1 open no quote.
            {"SELECT 3 AS a$$; PREPARE p AS SELECT $1; SELECT 4", false, {"SELECT 3 AS a$$", "PREPARE p AS SELECT $1", "SELECT 4"}},
            {"SELECT E'it\\'s; here', e'\\\\'; SELECT 2;", false, {"SELECT E'it\\'s; here', e'\\\\'", "SELECT 2"}},
            // standard_conforming_strings on: a backslash is a character.
            {"SELECT 'a\\'; SELECT 2;", false, {"SELECT 'a\\'", "SELECT 2"}},
            {"SELECT 'a\\'; SELECT 2;", true, {"SELECT 'a\\'; SELECT 2;"}},
            // A word ending in e is no E'' prefix; B'' and X'' take no escapes.
            {"SELECT date'x\\'; SELECT B'1\\'; SELECT 2", false, {"SELECT date'x\\'", "SELECT B'1\\'", "SELECT 2"}},
            {"SELECT /* a /* b; */ c; */ 1; SELECT \"x;\"\"y\"; SELECT 2 -- z;\n;",
             false,
             {"SELECT /* a /* b; */ c; */ 1", "SELECT \"x;\"\"y\"", "SELECT 2"}},
            {"SELECT (1;\n2); SELECT 3", false, {"SELECT (1;\n2)", "SELECT 3"}},
            {"CREATE FUNCTION f() RETURNS int LANGUAGE sql\nBEGIN ATOMIC\n  SELECT CASE WHEN true THEN 1 END;\n  SELECT "
             "2;\nEND;\nSELECT 3;",
             false,
             {"CREATE FUNCTION f() RETURNS int LANGUAGE sql\nBEGIN ATOMIC\n  SELECT CASE WHEN true THEN 1 END;\n  SELECT "
              "2;\nEND",
              "SELECT 3"}},
            {"create or replace procedure p() begin atomic select 1; end; begin; select 2; end;",
             false,
             {"create or replace procedure p() begin atomic select 1; end", "begin", "select 2", "end"}},
            {"\\echo Use \"CREATE EXTENSION x\" to load this file. \\quit\nSELECT 1;\n  \\set v 'a;b'\nSELECT :v;",
             false,
             {"!\\echo Use \"CREATE EXTENSION x\" to load this file.", "!\\quit", "SELECT 1", "!\\set v 'a;b'",
              "!:v"}},
            // A backslash inside a command's quoted argument starts no other command.
            {"\\set v 'a\\'b \\x' \\echo :v\nSELECT 1", false, {"!\\set v 'a\\'b \\x'", "!\\echo :v", "SELECT 1"}},
            {"SELECT 1; SELECT $q$ open", false, {"SELECT 1", "SELECT $q$ open"}},
        });
}

TEST(ScriptSplitter, SqliteCutsAsItsShellDoes) {
  // A trigger's inner ";" belongs to the trigger until its own END, and the END of a CASE does not
  // count as that. Backslashes never escape here, so 'g\\' closes at its second quote. The ".x" in
  // the last dot-command case is at a line's first column but inside a string, so it stays part of
  // the SELECT.
  check(D::sqlite,
        {
            {"CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET x = 1; DELETE FROM c; END; SELECT 1;",
             false,
             {"CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET x = 1; DELETE FROM c; END", "SELECT 1"}},
            {"create temp trigger t after insert on a begin select case when 1 then 2 end; end;\nSELECT 2",
             false,
             {"create temp trigger t after insert on a begin select case when 1 then 2 end; end", "SELECT 2"}},
            {"SELECT [a;b], `c;d`, \"e;\"\"f\", 'g\\'; SELECT 2", false, {"SELECT [a;b], `c;d`, \"e;\"\"f\", 'g\\'", "SELECT 2"}},
            {".mode csv\n.headers on\nSELECT 1;\n -- x\n.print done\nSELECT '\n.x';",
             false,
             {"!.mode csv", "!.headers on", "SELECT 1", "!.print done", "SELECT '\n.x'"}},
            // Only at a line's first column is a dot a command.
            {" .mode csv\nSELECT 1;", false, {".mode csv\nSELECT 1"}},
            // A line of "go" or "/" ends a statement it completes.
            {"select 1\ngo\nselect 2\n  /  \nCREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END\nGO\nselect 3",
             false,
             {"select 1", "select 2", "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", "select 3"}},
            {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1\ngo\n; END;\ngo\nselect 'a\ngo\n';",
             false,
             {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1\ngo\n; END", "select 'a\ngo\n'"}},
        });
}

TEST(ScriptSplitter, FirebirdCutsAsIsqlDoes) {
  // SET TERM names the new terminator and is itself ended by the old one, so "SET TERM ^ ;" gives
  // the piece "SET TERM ^" and the next statement runs to "^". "SET TERMINAL x" is a different
  // word and "SET TERM" with nothing after it sets no terminator; both come out as ordinary
  // statements.
  check(D::firebird,
        {
            {"SET TERM ^ ;\nCREATE PROCEDURE p AS BEGIN INSERT INTO a VALUES (1); END^\nSET TERM ; ^\nSELECT 1 FROM "
             "rdb$database;",
             false,
             {"!SET TERM ^", "CREATE PROCEDURE p AS BEGIN INSERT INTO a VALUES (1); END", "!SET TERM ;",
              "SELECT 1 FROM rdb$database"}},
            {"set term !! ;\nEXECUTE BLOCK AS BEGIN END!!\nSeT\tTeRm ;!!\nSELECT 2;",
             false,
             {"!set term !!", "EXECUTE BLOCK AS BEGIN END", "!SeT\tTeRm ;", "SELECT 2"}},
            {"SELECT ';', \"a;b\" FROM t; -- x;\n/* y; */ SELECT 2;", false, {"SELECT ';', \"a;b\" FROM t", "SELECT 2"}},
            {"SET TERMINAL x; SET TERM;", false, {"SET TERMINAL x", "SET TERM"}},
        });
}

TEST(ScriptSplitter, MssqlCutsAsSqlcmdDoes) {
  // Only a line holding GO cuts here; a ";" is plain text, so a procedure body needs no special
  // care. A count repeats the batch: "EXEC p" before "go 2" is returned twice. GO is text inside
  // strings, brackets, quoted names and nested comments, and in "SELECT 1 GO", "GOTO x" and "GO;".
  // Batches left with nothing but blanks or comments give no piece.
  check(D::mssql,
        {
            {"CREATE PROCEDURE p AS\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND\nGO\nEXEC p\n  go 2\nSELECT 3",
             false,
             {"CREATE PROCEDURE p AS\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND", "EXEC p", "EXEC p", "SELECT 3"}},
            {"SELECT '\nGO\n', [a\nGO\n]]]\n/*\nGO /* \nGO\n*/\nGO\n*/\nGO -- done\r\nGO\nGO\n",
             false,
             {"SELECT '\nGO\n', [a\nGO\n]]]"}},
            {"SELECT 1 GO\nGOTO x\nGO;\nSELECT \"a\nGO\n\"\nGO", false, {"SELECT 1 GO\nGOTO x\nGO;\nSELECT \"a\nGO\n\""}},
            {"-- only\nGO\n/* c */\nGO\n", false, {}},
        });
}

// sqlite3_complete: a ";" ends a statement exactly when the text up to it is
// complete.
TEST(ScriptSplitter, SqliteCutsWhereSqliteCompleteSays) {
  // These texts put "end" and "trigger" where they are easily misread: in strings and quoted
  // names, as part of longer words such as end_, endx, "END$" and "xéend", after EXPLAIN, and in
  // CASE. Some also leave the last statement without its ";".
  const std::vector<std::string> texts = {
      "CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET x=1; END; SELECT 1;",
      "CREATE TEMPORARY TRIGGER t BEFORE DELETE ON a BEGIN SELECT 1; SELECT 'end;'; END ; x;",
      "EXPLAIN CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END; SELECT 2;",
      "EXPLAIN QUERY PLAN SELECT 1; CREATE TEMP TABLE trigger(x); CREATE TABLE \"end\"(y);",
      "SELECT 'a;''b'; SELECT \"c;\"; SELECT [d;e]; SELECT `f;`;",
      "SELECT 1 -- c;\n; /* d; */ SELECT 2;",
      "CREATE TRIGGER t INSTEAD OF UPDATE ON v BEGIN SELECT CASE WHEN 1 THEN 2 END; END; END;",
      "create trigger t after insert on a for each row when new.x > 0 begin insert into b values (new.x); end;;;",
      "SELECT 1; CREATE TRIGGER t2 AFTER INSERT ON a BEGIN SELECT 'x'; END",
      "SELECT x'00'; SELECT 1e5; SELECT $a; SELECT end_; SELECT endx;",
      "CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END /* c */ ; SELECT 2;",
      "CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END$; SELECT end_; END; SELECT 3; xéend; END;",
  };
  for (const auto& text : texts) {
    std::vector<std::size_t> cuts;
    ScriptSplitter splitter(text, D::sqlite, false);
    while (auto s = splitter.next()) {
      // Only pieces closed by a ";" count as cuts. A tail that ends with the text has no ";" just
      // before the position and is left out, as sqlite3_complete is asked only about prefixes that
      // end in one.
      if (splitter.position() > 0 && text[splitter.position() - 1] == ';') cuts.push_back(splitter.position());
    }
    std::vector<std::size_t> complete;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Each prefix starts at the text's beginning, so the library tracks earlier statements
      // itself. The stored value is i + 1, the offset just past the ";", to match position().
      if (text[i] == ';' && sqlite3_complete(text.substr(0, i + 1).c_str()) != 0) complete.push_back(i + 1);
    }
    // Empty pieces (";;") are skipped, yet the text up to them is complete too.
    std::vector<std::size_t> kept;
    std::size_t previous = 0;
    for (std::size_t c : complete) {
      // The text between the previous complete ";" and this one decides: for "end;;;" the second
      // ";" lies right at previous, so c - 1 - previous is 0, the slice is empty and the offset is
      // dropped. Only blanks are recognised as empty here, so a comment alone between two ";"
      // would count as a piece.
      if (text.substr(previous, c - 1 - previous).find_first_not_of(" \t\n") != std::string::npos) kept.push_back(c);
      // Moves on for dropped offsets too, or the next slice would take in the skipped ";" and no
      // longer look empty.
      previous = c;
    }
    EXPECT_EQ(cuts, kept) << text;
  }
}

TEST(StatementAt, FindsTheStatementUnderTheCursorWithTheTerminatorInForce) {
  const std::string text =
      "-- head\nSELECT 1;\nDELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 2; END$$\nDELIMITER ;\nSELECT 3;  \n\n";
  // A cursor position given by a mark in the text, so the cases need no hand-counted offsets. The
  // first occurrence counts: "DELIMITER ;" finds the second DELIMITER line because the first one
  // reads "DELIMITER $$".
  struct At {
    std::string mark;  // the cursor stands just before this text's first occurrence
    // Bytes added to the mark's offset. For ";\nDELIM" the mark is at 16, so a shift of 1 puts the
    // cursor at 17, between the ";" and the line break.
    std::size_t shift;
    std::optional<std::string> expected;
  };
  // A cursor in the leading comment has no statement, while one just past a terminator or in the
  // blanks at the end belongs to the statement before it. Inside the procedure the whole CREATE
  // must come back, which needs the "$$" set further up: cutting at ";" would end the statement
  // after "SELECT 2". A client command is found like a statement.
  const std::vector<At> cases = {
      {"-- head", 3, std::nullopt},
      {"SELECT 1", 0, "SELECT 1"},
      {"SELECT 1", 4, "SELECT 1"},
      {";\nDELIM", 1, "SELECT 1"},  // just past the terminator
      {"SELECT 2", 3, "CREATE PROCEDURE p() BEGIN SELECT 2; END"},
      {"; END", 1, "CREATE PROCEDURE p() BEGIN SELECT 2; END"},
      {"DELIMITER ;", 2, "DELIMITER ;"},
      {"SELECT 3", 0, "SELECT 3"},
      {"\n\n", 1, "SELECT 3"},  // in the trailing blanks
  };
  for (const auto& c : cases) {
    const std::size_t at = text.find(c.mark) + c.shift;
    const auto found = statement_at(text, at, D::mysql, true);
    // Stops the test on a mismatch, so that below both optionals are known to be either set or
    // empty before they are read.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << at;
    if (found) {
      EXPECT_EQ(found->sql, *c.expected) << at;
    }
  }
  const std::string fb = "SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN SELECT 1 FROM x; END^\n";
  const auto block = statement_at(fb, fb.find("FROM"), D::firebird, false);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->sql, "EXECUTE BLOCK AS BEGIN SELECT 1 FROM x; END");
  // The offset counts from the start of the whole script, not from the SET TERM line's end or the
  // cursor.
  EXPECT_EQ(block->from, fb.find("EXECUTE"));
  // A text of only blanks and a comment has no statement to fall back on, whichever side of the
  // cursor is searched.
  EXPECT_FALSE(statement_at("  -- x\n", 3, D::postgres, false));
}

TEST(ScriptSplitter, SkipToResumesWithTheTerminatorOfThatPoint) {
  const std::string text = "DELIMITER //\nSELECT 1; SELECT 2//\nSELECT 3; SELECT 4//\n";
  ScriptSplitter first(text, D::mysql, true);
  first.next();
  first.next();
  ScriptSplitter again(text, D::mysql, true);
  // The first splitter has read the DELIMITER line and one statement, so its position is just past
  // the second "//". Jumping there must still pick up the "//" set on the skipped line; with the
  // default ";" the next piece would be "SELECT 3" alone.
  again.skip_to(first.position());
  const auto rest = again.next();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->sql, "SELECT 3; SELECT 4");
}

// The string rules change as the session's do.
TEST(ScriptSplitter, BackslashRuleChangesMidText) {
  const std::string text = "SET sql_mode = 'NO_BACKSLASH_ESCAPES'; SELECT 'a\\'; SELECT 2;";
  ScriptSplitter splitter(text, D::mysql, true);
  ASSERT_EQ(splitter.next()->sql, "SET sql_mode = 'NO_BACKSLASH_ESCAPES'");
  // The call stands between two next() calls and must affect the very next piece, so the splitter
  // may not have scanned ahead. With escapes still on, the quote in 'a\\' would not close the
  // string and the rest of the text would come out as one piece.
  splitter.set_backslash_escapes(false);
  EXPECT_EQ(splitter.next()->sql, "SELECT 'a\\'");
  EXPECT_EQ(splitter.next()->sql, "SELECT 2");
}

// A fixture's text.
std::optional<std::string> read_file(const std::string& path) {
  // Binary mode keeps line ends and offsets as they are on disk. A file that cannot be opened
  // gives nullopt, an empty one gives an empty string.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns up to n leading words in upper case, joined by one space, so comparisons ignore case and
// layout. Expected texts must therefore be written in upper case as well.
std::string first_words(std::string_view sql, std::size_t n) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t w = 0; w < n; ++w) {
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::size_t j = i;
    while (j < sql.size() && !std::isspace(static_cast<unsigned char>(sql[j])) && sql[j] != '(') ++j;
    // No progress means the text's end or a "(", which ends a word and is never stepped over.
    // "CREATE FUNCTION f(x int)" with n = 4 gives "CREATE FUNCTION F" and stops at the bracket.
    if (j == i) break;
    if (!out.empty()) out += ' ';
    for (std::size_t k = i; k < j; ++k) out += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[k])));
    i = j;
  }
  return out;
}

// Counts of lines starting with PREFIX (any case), a check independent of the splitter.
std::size_t lines_starting(const std::string& text, std::string_view prefix) {
  std::size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The line is first cut to the prefix's length, then both sides are normalised; 9 is just more
    // words than the prefixes used here have. What follows the prefix is not looked at, so
    // "DELIMITERS" would count for "DELIMITER". An indented line does not match, because its
    // blanks use up part of that length.
    if (line.size() >= prefix.size() && first_words(line.substr(0, prefix.size()), 9) == first_words(prefix, 9)) ++n;
  }
  return n;
}

// Words that open a line inside a routine body but never a statement of the
// script (BEGIN may: MariaDB's anonymous BEGIN NOT ATOMIC blocks).
bool starts_inside_a_body(std::string_view sql) {
  // "END;" is listed beside "END" because first_words splits at blanks and "(" only and leaves a
  // ";" on the word. The entries are in upper case to match its result.
  static const std::vector<std::string> body = {"DECLARE", "END",   "END;",  "IF",    "ELSE",  "ELSEIF", "WHILE",
                                                "LEAVE",   "RETURN", "OPEN", "FETCH", "CLOSE", "ITERATE", "UNTIL",
                                                "LOOP",    "REPEAT", "THEN", "WHEN"};
  const std::string word = first_words(sql, 1);
  return std::find(body.begin(), body.end(), word) != body.end();
}

TEST(ScriptSplitterFiles, MariadbSysSchemaKeepsEveryRoutineWhole) {
  DV_PACKAGE_SCRIPT(text, dv::test::mariadb_share_dir() / "mysql_sys_schema.sql");
  std::size_t routines = 0, delimiters = 0;
  std::vector<std::string> bad;
  ScriptSplitter splitter(text, D::mysql, true);
  while (auto s = splitter.next()) {
    if (s->client_command) {
      // Every client command is counted here, whatever it is, so the later comparison with the
      // DELIMITER lines also fails if a line inside a routine is taken for a command.
      ++delimiters;
      continue;
    }
    const std::string head = first_words(s->sql, 3);
    if (head.starts_with("CREATE DEFINER='MARIADB.SYS'@'LOCALHOST' PROCEDURE") ||
        head.starts_with("CREATE DEFINER='MARIADB.SYS'@'LOCALHOST' FUNCTION")) {
      ++routines;
      // A routine that was cut too early ends in something other than END. The last three
      // characters exist, since the matched head is longer than that.
      const std::string tail = s->sql.substr(s->sql.size() - 3);
      // The first 80 characters are enough to recognise a piece in the failure message without
      // printing a whole routine.
      if (first_words(tail, 1) != "END") bad.push_back(s->sql.substr(0, 80));
    }
    if (starts_inside_a_body(s->sql)) bad.push_back(s->sql.substr(0, 80));
  }
  EXPECT_EQ(routines, lines_starting(text, "CREATE DEFINER='mariadb.sys'@'localhost' PROCEDURE") +
                          lines_starting(text, "CREATE DEFINER='mariadb.sys'@'localhost' FUNCTION"));
  // Keeps the equality above from passing as 0 == 0 if the file's layout changed and neither side
  // found a routine.
  EXPECT_GT(routines, 40u);
  EXPECT_EQ(delimiters, lines_starting(text, "DELIMITER"));
  EXPECT_EQ(bad, std::vector<std::string>{});
}

TEST(ScriptSplitterFiles, MariadbHelpTablesSplitIntoTheirInsertsQuickly) {
  DV_PACKAGE_SCRIPT(text, dv::test::mariadb_share_dir() / "fill_help_tables.sql");
  // Taken after the file has been loaded, so the time covers splitting and the word checks in the
  // loop, not reading from disk.
  const auto started = std::chrono::steady_clock::now();
  std::size_t inserts = 0, others = 0;
  ScriptSplitter splitter(text, D::mysql, true);
  while (auto s = splitter.next()) {
    if (first_words(s->sql, 2) == "INSERT INTO") {
      ++inserts;
    } else {
      ++others;
    }
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("split_ms", static_cast<int>(ms));
  EXPECT_EQ(inserts, lines_starting(text, "insert into"));
  // Other pieces are allowed but few: an INSERT cut at a ";" within its help text would leave
  // fragments that land in this count.
  EXPECT_LT(others, 20u);
  EXPECT_LT(ms, 2000);  // milliseconds in an optimised build; this bound only catches a re-scan per piece
}

TEST(ScriptSplitterFiles, PostgresInformationSchemaAndExtensions) {
  DV_PACKAGE_SCRIPT(text, dv::test::postgres_share_dir() / "information_schema.sql");
  std::size_t functions = 0, views = 0;
  std::vector<std::string> bad;
  ScriptSplitter splitter(text, D::postgres, false);
  while (auto s = splitter.next()) {
    const std::string head = first_words(s->sql, 2);
    functions += head == "CREATE FUNCTION";
    views += head == "CREATE VIEW";
    // A piece that opens with SELECT is treated as the inside of a view or function that was cut
    // loose from its CREATE.
    if (starts_inside_a_body(s->sql) || first_words(s->sql, 1) == "SELECT") bad.push_back(s->sql.substr(0, 80));
  }
  EXPECT_EQ(functions, lines_starting(text, "CREATE FUNCTION"));
  EXPECT_EQ(views, lines_starting(text, "CREATE VIEW"));
  EXPECT_GT(views, 50u);
  EXPECT_EQ(bad, std::vector<std::string>{});

  // Extension scripts: the \echo guard line, then functions with quoted bodies.
  for (const std::string name : {"hstore--1.4.sql", "pgcrypto--1.3.sql", "citext--1.4.sql", "seg--1.1.sql"}) {
    const auto ext = dv::test::package_script(dv::test::postgres_share_dir() / "extension" / name);
    if (!ext) {
      // A missing extension script is an error in CI only; elsewhere that one name is skipped and
      // the others still run.
      if (dv::test::in_ci()) ADD_FAILURE() << "server package script missing: " << name;
      continue;
    }
    ScriptSplitter e(*ext, D::postgres, false);
    const auto guard = e.next();
    ASSERT_TRUE(guard) << name;
    EXPECT_TRUE(guard->client_command) << name;
    EXPECT_TRUE(guard->sql.starts_with("\\echo")) << name;
    const auto quit = e.next();  // the guard's own \quit, that stops psql there
    ASSERT_TRUE(quit) << name;
    EXPECT_EQ(quit->sql, "\\quit") << name;
    std::size_t made = 0;
    while (auto s = e.next()) {
      // Once the guard line is read, a backslash in a quoted function body must not be taken for
      // another psql command.
      EXPECT_FALSE(s->client_command) << name;
      made += first_words(s->sql, 1) == "CREATE";
      if (starts_inside_a_body(s->sql)) bad.push_back(name + ": " + s->sql.substr(0, 80));
    }
    // Each line that starts with CREATE must open its own piece, so two statements run together or
    // a CREATE lost in a body changes the count.
    EXPECT_EQ(made, lines_starting(*ext, "CREATE")) << name;
  }
  EXPECT_EQ(bad, std::vector<std::string>{});
}

// Reads a fixture below DV_SOURCE_DIR, or below the working directory if that is not set. A
// missing file is recorded as a failure and gives an empty text, so the caller still has a string
// to split.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("DV_SOURCE_DIR");
  const auto text = read_file(std::string(root ? root : ".") + "/tests/unit/sql_script/fixtures/" + name);
  EXPECT_TRUE(text) << name;
  return text.value_or("");
}

// A mariadb-dump of a database with a trigger, a function, a procedure and a
// view, whose rows hold the terminators and quotes of the minimal cases.
TEST(ScriptSplitterFiles, MariadbDumpKeepsItsRoutinesTriggerAndExecutableComments) {
  const std::string text = fixture("mariadb_dump.sql");
  // The pieces are kept rather than checked one by one, because the tests below need them by index
  // and search them again.
  std::vector<ScriptStatement> all;
  ScriptSplitter splitter(text, D::mysql, true);
  while (auto s = splitter.next()) all.push_back(*s);
  std::size_t delimiters = 0, executable = 0;
  std::vector<std::string> bodies, bad;
  for (const auto& s : all) {
    if (s.client_command) {
      ++delimiters;
      continue;
    }
    executable += s.sql.starts_with("/*!") || s.sql.starts_with("/*M!");
    // Finds the trigger, the function and the procedure in the dump's order. The search is case
    // sensitive and looks anywhere in the piece, as the trigger's BEGIN stands inside an
    // executable comment.
    if (s.sql.find("BEGIN") != std::string::npos) bodies.push_back(s.sql);
    if (starts_inside_a_body(s.sql)) bad.push_back(s.sql);
  }
  EXPECT_EQ(delimiters, lines_starting(text, "DELIMITER"));
  // The sandbox line has no terminator: the client sends it with the
  // statement after it.
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(all[0].sql.starts_with("/*M!999999\\- enable the sandbox mode */"));
  EXPECT_TRUE(all[0].sql.ends_with("\n/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */"));
  // Every other line opening with an executable comment opens a piece, but
  // for the view's second and third lines.
  EXPECT_EQ(executable, lines_starting(text, "/*!") + lines_starting(text, "/*M!") - 3);
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_TRUE(bodies[0].starts_with("/*!50003 CREATE*/ /*!50017 DEFINER=`dv`@`127.0.0.1`*/ /*!50003 TRIGGER notes_ai"));
  EXPECT_TRUE(bodies[0].ends_with("END \n*/"));
  EXPECT_TRUE(bodies[1].starts_with("CREATE DEFINER=`dv`@`127.0.0.1` FUNCTION `twice`"));
  EXPECT_TRUE(bodies[2].starts_with("CREATE DEFINER=`dv`@`127.0.0.1` PROCEDURE `bump`"));
  EXPECT_TRUE(bodies[2].ends_with("  END IF;\nEND"));
  EXPECT_EQ(bad, std::vector<std::string>{});
  const auto insert = std::find_if(all.begin(), all.end(), [](const auto& s) { return s.sql.starts_with("INSERT"); });
  ASSERT_NE(insert, all.end());
  // The last row must still be there, so none of the ";", comment marks, "$$" or "//" in the
  // quoted values cut the INSERT. The "\\n" is a backslash and an n in the script, which the
  // splitter leaves unconverted.
  EXPECT_TRUE(insert->sql.ends_with("(3,'line\\nbreak /* x; */ $$ //',2)"));
}

// sqlite3 .dump's text, run piece by piece, builds what the whole text run by
// SQLite itself builds.
TEST(ScriptSplitterFiles, SqliteDumpPiecesRebuildTheDatabase) {
  const std::string text = fixture("sqlite_dump.sql");
  // Writes the schema and the rows of each table as one string, in a fixed order where a table may
  // have several rows, so two databases can be compared with ==. quote() turns NULL into text;
  // without it one NULL would make the whole || result NULL.
  auto contents = [](sqlite3* db) {
    std::string out;
    for (const char* q : {"SELECT type || ' ' || name || ' ' || sql FROM sqlite_master ORDER BY name",
                          "SELECT quote(id) || quote(body) || quote(n) FROM notes ORDER BY id",
                          "SELECT quote(id) || quote(note_id) || quote(at) FROM log ORDER BY id",
                          "SELECT quote([we;ird]) || quote(`back;tick`) FROM \"odd;name\""}) {
      sqlite3_stmt* st = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, q, -1, &st, nullptr), SQLITE_OK) << q;
      while (sqlite3_step(st) == SQLITE_ROW) out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "\n";
      sqlite3_finalize(st);
    }
    return out;
  };
  sqlite3* whole = nullptr;
  sqlite3* pieces = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &whole), SQLITE_OK);
  // Each open of ":memory:" gives a separate database, so the two runs share nothing.
  ASSERT_EQ(sqlite3_open(":memory:", &pieces), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(whole, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  ScriptSplitter splitter(text, D::sqlite, false);
  std::size_t triggers = 0;
  while (auto s = splitter.next()) {
    // Each piece is one whole statement.
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    // SQLite compiles one statement and sets tail to what follows it. A piece cut too short fails
    // to compile, and two statements run together leave the second in tail, so SQLITE_OK with an
    // empty tail shows that the cut was right.
    ASSERT_EQ(sqlite3_prepare_v2(pieces, s->sql.c_str(), -1, &st, &tail), SQLITE_OK) << s->sql;
    EXPECT_STREQ(tail, "") << s->sql;
    // One step runs a statement that returns no rows to its end. The pieces must run in the
    // script's order, as later ones use the tables made by earlier ones.
    EXPECT_NE(sqlite3_step(st), SQLITE_ERROR) << s->sql;
    sqlite3_finalize(st);
    triggers += s->sql.starts_with("CREATE TRIGGER");
  }
  EXPECT_EQ(triggers, 1u);
  EXPECT_EQ(contents(pieces), contents(whole));
  // Looks for a known row whose text resembles a trigger body, so that two equally empty databases
  // cannot pass the comparison.
  EXPECT_NE(contents(whole).find("'begin; end'"), std::string::npos);
  sqlite3_close(whole);
  sqlite3_close(pieces);
}

}  // namespace
}  // namespace dv::sql_script

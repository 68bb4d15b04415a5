// Which statements a query grid's export may run again on the server: those
// that only read, one at a time, with the words that write or lock found
// wherever they stand but in strings, quoted names and comments.
#include <gtest/gtest.h>

#include <string>

#include "sql_text/rerun_query.h"

namespace dv::sql_text {
namespace {

using dv::profiles::EngineKind;

// Each row pairs an engine with one statement for which rerun_refusal must return nullopt, meaning
// no reason to refuse. The engine matters because quoting differs: the backslash-escaped quotes in
// the MySQL row, dollar quotes in Postgres and square brackets in SQLite all hide writing words
// from the check. The next test holds the refused half, so a change to the word scan has to
// satisfy both tables.
TEST(RerunQuery, ReadingStatementsRunAgain) {
  struct Case {
    EngineKind engine;
    const char* sql;
  };
  // Some rows carry a writing word in code where it must not count: replace called as a function,
  // update after a dot in t.update, and DELETE behind a plain EXPLAIN, which shows the plan
  // without running it. A closing semicolon followed by blanks or a comment still leaves one
  // statement.
  const Case cases[] = {
      {EngineKind::Mysql, "SELECT * FROM m1"},
      {EngineKind::Mysql, "  -- son satırlar\n  select id, replace(name, 'a', 'b') from t order by id desc;  "},
      {EngineKind::Mysql, "(SELECT 1) UNION ALL (SELECT 2)"},
      {EngineKind::Mysql, "SHOW CREATE TABLE t"},
      {EngineKind::Mysql, "DESCRIBE t"},
      {EngineKind::Mysql, "EXPLAIN DELETE FROM t"},
      {EngineKind::Mysql, "SELECT 'DELETE FROM t; DROP TABLE t', `update`, \"insert \\\" into\" FROM t # into\n"},
      {EngineKind::Mysql, "SELECT 1 /* INTO @x */ FROM dual"},
      {EngineKind::Postgres, "WITH r AS (SELECT * FROM t) SELECT * FROM r"},
      {EngineKind::Postgres, "VALUES (1, 'a'), (2, 'b')"},
      {EngineKind::Postgres, "TABLE t"},
      {EngineKind::Postgres, "SHOW search_path"},
      {EngineKind::Postgres, "SELECT $$DELETE FROM t$$, $x$ ; drop $x$, \"into\", t.update FROM t"},
      {EngineKind::Postgres, "SELECT 'it''s; DROP', E'a\\'; delete' FROM t"},
      {EngineKind::Sqlite, "SELECT [into], \"delete\" FROM t; -- son\n"},
  };
  // The statement is printed on failure because all rows share this line and could not be told
  // apart otherwise.
  for (const Case& c : cases) EXPECT_EQ(rerun_refusal(c.sql, c.engine), std::nullopt) << c.sql;
}

// Compares the whole refusal text, so both the wording and the word it names are fixed here; a
// lower-case call is reported as CALL.
TEST(RerunQuery, StatementsThatMayWriteAreRefusedWithTheReason) {
  struct Case {
    EngineKind engine;
    const char* sql;
    const char* refusal;
  };
  // Where two reasons could apply, the rows fix which one wins. SELECT 1; DELETE FROM t is refused
  // for holding several statements, not for DELETE, and EXPLAIN ANALYZE DELETE names ANALYZE, the
  // earlier word.
  const Case cases[] = {
      {EngineKind::Mysql, "", "Yeniden çalıştırılacak bir ifade yok"},
      {EngineKind::Mysql, "  -- yalnızca yorum\n", "Yeniden çalıştırılacak bir ifade yok"},
      {EngineKind::Mysql, "DELETE FROM t",
       "Yalnızca okuyan bir sorgu (SELECT, WITH … SELECT, VALUES, SHOW) sunucuda yeniden çalıştırılabilir; bu ifade "
       "DELETE ile başlıyor"},
      {EngineKind::Mysql, "call p()",
       "Yalnızca okuyan bir sorgu (SELECT, WITH … SELECT, VALUES, SHOW) sunucuda yeniden çalıştırılabilir; bu ifade "
       "CALL ile başlıyor"},
      {EngineKind::Mysql, "/*!40101 SET x=1 */",
       "Yalnızca okuyan bir sorgu (SELECT, WITH … SELECT, VALUES, SHOW) sunucuda yeniden çalıştırılabilir; bu ifadenin "
       "türü anlaşılamadı"},
      {EngineKind::Mysql, "SELECT * FROM t /*!50000 INTO OUTFILE '/tmp/x' */",
       "İfade sunucunun çalıştırdığı bir yorum (/*! … */) içeriyor: yeniden çalıştırılması güvenli sayılamaz"},
      {EngineKind::Mysql, "SELECT * FROM t FOR UPDATE",
       "İfade UPDATE içeriyor: sunucuda yeniden çalıştırılırsa veri değiştirebilir ya da kilit alabilir"},
      {EngineKind::Mysql, "SELECT * FROM t LOCK IN SHARE MODE",
       "İfade LOCK içeriyor: sunucuda yeniden çalıştırılırsa veri değiştirebilir ya da kilit alabilir"},
      {EngineKind::Mysql, "select id into @x from t",
       "İfade INTO içeriyor: sunucuda yeniden çalıştırılırsa veri değiştirebilir ya da kilit alabilir"},
      {EngineKind::Mysql, "SELECT 1; DELETE FROM t",
       "Metin birden çok ifade içeriyor: yalnızca tek bir sorgu yeniden çalıştırılabilir"},
      {EngineKind::Postgres, "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d",
       "İfade DELETE içeriyor: sunucuda yeniden çalıştırılırsa veri değiştirebilir ya da kilit alabilir"},
      {EngineKind::Postgres, "EXPLAIN ANALYZE DELETE FROM t",
       "İfade ANALYZE içeriyor: sunucuda yeniden çalıştırılırsa veri değiştirebilir ya da kilit alabilir"},
      // A backslash ends nothing in a standard string: the DROP is code.
      {EngineKind::Postgres, "SELECT 'a\\'; DROP TABLE t; --'",
       "Metin birden çok ifade içeriyor: yalnızca tek bir sorgu yeniden çalıştırılabilir"},
      {EngineKind::Postgres, "SELECT * INTO copy FROM t",
       "İfade INTO içeriyor: sunucuda yeniden çalıştırılırsa veri değiştirebilir ya da kilit alabilir"},
      {EngineKind::Sqlite, "PRAGMA user_version = 3",
       "Yalnızca okuyan bir sorgu (SELECT, WITH … SELECT, VALUES, SHOW) sunucuda yeniden çalıştırılabilir; bu ifade "
       "PRAGMA ile başlıyor"},
  };
  for (const Case& c : cases) {
    // Wrapping the expected text in an optional turns a nullopt result into an ordinary mismatch,
    // with no empty value dereferenced.
    EXPECT_EQ(rerun_refusal(c.sql, c.engine), std::optional<std::string>(c.refusal)) << c.sql;
  }
}

}  // namespace
}  // namespace dv::sql_text

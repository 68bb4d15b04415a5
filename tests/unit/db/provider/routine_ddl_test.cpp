// Routine forms to CREATE PROCEDURE/FUNCTION texts per family, and drops.
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "db/provider/routine_ddl.h"

namespace {

using F = dv::db::ServerFlavour;

// Builds routine texts from JSON forms and compares them whole, so line breaks and spacing are
// pinned along with the clauses. "READ " marks a form the reader rejected and "ERR " one the
// builder refused. One table holds the accepted texts, another the refusals, where a row with two
// faults shows which check runs first. Dropping takes kind and name directly and has its own
// table.
std::string built(F family, const std::string& json) {
  auto spec = dv::json::read_text<dv::db::RoutineSpec>(json);
  if (!spec) return "READ " + spec.error();
  auto r = dv::db::build_routine_ddl(family, *spec);
  return r ? *r : "ERR " + r.error();
}

// Shared parameter list covering the three directions: the first names none and comes out as IN,
// the second is an unnamed OUT whose type holds a comma, the third is given as an array of name,
// type and direction. It has no comma at either end, so each row has to add its own when it
// splices the list in.
const std::string kInOut =
    R"("params":[{"name":" a ","dataType":" INT "},{"name":"","dataType":"DECIMAL(10,2) ","direction":"out"},)"
    R"(["c","varchar(40) ","inout"]])";

// The kind is matched without regard to case, and a procedure's return type is ignored even when
// it would be refused for a function. An empty body becomes a bare BEGIN and END. SQL Server wraps
// a given body in that block too, while MySQL and MariaDB take it as it stands. SQL Server names
// get an @ unless they have one, and both OUT and INOUT turn into OUTPUT. PostgreSQL leaves IN
// unwritten; an unnamed OUT keeps the empty name's place, hence the two spaces.
TEST(BuildRoutineDdl, TextsPerFamily) {
  struct Case {
    F family;
    std::string spec;
    std::string want;
  } cases[] = {
      {F::Mysql, R"({"name":" p ","kind":"Procedure","returns":"bad;type","body":"  "})", "CREATE PROCEDURE `p`()\nBEGIN\nEND"},
      {F::Mariadb, R"({"name":"p","kind":"procedure","orReplace":true,)" + kInOut + R"(,"body":" SELECT 1; "})",
       "CREATE PROCEDURE `p`(IN `a` INT, OUT DECIMAL(10,2), INOUT `c` varchar(40))\nSELECT 1;"},
      // MariaDB takes IN before a function's parameters, MySQL no direction word.
      {F::Mariadb, R"({"name":"f","kind":"FUNCTION","params":[["x","INT"]],"returns":" INT ","body":"RETURN x;"})",
       "CREATE FUNCTION `f`(IN `x` INT)\nRETURNS INT\nRETURN x;"},
      {F::Mysql, R"({"name":"f","kind":"function","params":[["x","INT"],["","BIGINT"]],"returns":"INT","body":"RETURN x;"})",
       "CREATE FUNCTION `f`(`x` INT, BIGINT)\nRETURNS INT\nRETURN x;"},
      {F::Postgresql, R"({"name":"p","kind":"procedure",)" + kInOut + "}",
       "CREATE PROCEDURE \"p\"(\"a\" INT, OUT  DECIMAL(10,2), INOUT \"c\" varchar(40))\nLANGUAGE plpgsql\nAS $$\n"
       "BEGIN\nEND\n$$;"},
      {F::Postgresql, R"({"name":"a\"b","kind":"function","orReplace":true,"params":[["n","int","out"]],"returns":"character varying(40) ","body":"BEGIN n := 1; END"})",
       "CREATE OR REPLACE FUNCTION \"a\"\"b\"(OUT \"n\" int)\nRETURNS character varying(40)\nLANGUAGE plpgsql\nAS $$\n"
       "BEGIN n := 1; END\n$$;"},
      {F::Mssql, R"({"name":"p","kind":"procedure"})", "CREATE PROCEDURE [p]\n\nAS\nBEGIN\nEND"},
      {F::Mssql, R"({"name":"dbo.p","kind":"procedure","orReplace":true,)" + kInOut + R"(,"body":"\n SELECT 1;\n"})",
       "CREATE OR ALTER PROCEDURE [dbo.p]\n@a INT, DECIMAL(10,2) OUTPUT, @c varchar(40) OUTPUT\nAS\nBEGIN\nSELECT 1;\nEND"},
      {F::Mssql, R"({"name":"f","kind":"function","params":[["@x","[dbo].[Amount]"]],"returns":"INT","body":"RETURN 1;"})",
       "CREATE FUNCTION [f](@x [dbo].[Amount])\nRETURNS INT\nAS\nBEGIN\nRETURN 1;\nEND"},
  };
  for (const auto& c : cases) EXPECT_EQ(built(c.family, c.spec), c.want) << c.spec;
}

// The checks run in the order name, kind, family, directions, parameter types, return type. So
// "INT-1" is reported even though the return type is null as well. The kind is lowercased but not
// trimmed: " Procedure" is refused, and its message shows two spaces before the word. PostgreSQL
// is missing from the direction rows because its functions accept OUT, as the table of texts
// shows.
TEST(BuildRoutineDdl, RefusalsInCheckOrder) {
  struct Case {
    F family;
    std::string spec;
    std::string want;
  } cases[] = {
      {F::Sqlite, R"({"name":" ","kind":"x"})", "Rutin adı boş olamaz"},
      {F::Sqlite, R"({"name":"p","kind":" Procedure"})", "Geçersiz rutin türü:  procedure (procedure/function olmalı)"},
      {F::Sqlite, R"({"name":"p","kind":"function"})", "SQLite saklı yordam/fonksiyon DDL'ini desteklemiyor"},
      {F::Firebird, R"({"name":"p","kind":"procedure"})", "Firebird saklı yordam/fonksiyon DDL'i henüz desteklenmiyor"},
      // The direction refusal comes before any type is checked.
      {F::Mysql, R"({"name":"f","kind":"function","params":[["a",""],["b","INT","out"]]})",
       "MySQL fonksiyonları yalnızca IN parametresi kabul eder"},
      {F::Mssql, R"({"name":"f","kind":"function","params":[["a",""],["b","INT","inout"]]})",
       "MSSQL fonksiyonları yalnızca IN parametresi kabul eder"},
      {F::Mariadb, R"({"name":"p","kind":"procedure","params":[["a"," "]]})", "Parametre veri tipi boş olamaz"},
      {F::Postgresql, R"({"name":"p","kind":"procedure","params":[["a"," text' "]]})", "Geçersiz parametre tipi: text'"},
      {F::Mssql, R"({"name":"p","kind":"procedure","params":[["a","INT;"]]})", "Geçersiz parametre tipi: INT;"},
      {F::Mysql, R"({"name":"f","kind":"function","params":[["a","INT-1"]],"returns":null})", "Geçersiz parametre tipi: INT-1"},
      {F::Mysql, R"({"name":"f","kind":"function","returns":null})", "Fonksiyon için dönüş tipi (RETURNS) zorunludur"},
      {F::Postgresql, R"({"name":"f","kind":"function","returns":"  "})", "Fonksiyon için dönüş tipi (RETURNS) zorunludur"},
      {F::Mssql, R"({"name":"f","kind":"function"})", "Fonksiyon için dönüş tipi (RETURNS) zorunludur"},
      {F::Mssql, R"({"name":"f","kind":"function","returns":" nvarchar(ı) "})", "Geçersiz dönüş tipi: nvarchar(ı)"},
  };
  for (const auto& c : cases) EXPECT_EQ(built(c.family, c.spec), "ERR " + c.want) << c.spec;
  // These must fail in the reader, before the builder sees them. A null is accepted for the return
  // type but not for the body, and neither a parameter nor the form may carry more values than it
  // has fields.
  for (const char* bad : {R"({"params":[{"direction":"OUT"}]})", R"({"params":[["a","INT","in",1]]})",
                          R"({"params":[{"name":null}]})", R"({"body":null})", R"(["p","procedure",[],null,"",false,1])"})
    EXPECT_EQ(built(F::Mysql, bad).rfind("READ ", 0), 0u) << bad;
}

// The name is trimmed but the kind is not, so "function " with a trailing space is refused while
// "Procedure" passes. A blank name is reported before SQLite's own refusal. The message for a bad
// kind is shorter than the one for building and does not list the accepted words.
TEST(BuildDropRoutine, KindAndNameThenTheFamily) {
  struct Case {
    F family;
    const char* kind;
    const char* name;
    std::string want;
  } cases[] = {
      {F::Mysql, "Procedure", " a.b ", "DROP PROCEDURE IF EXISTS `a.b`"},
      {F::Postgresql, "FUNCTION", "f", "DROP FUNCTION IF EXISTS \"f\""},
      {F::Mssql, "function", "dbo.f", "DROP FUNCTION IF EXISTS [dbo.f]"},
      {F::Sqlite, "procedure", " ", "ERR Rutin adı boş olamaz"},
      {F::Mysql, "function ", "f", "ERR Geçersiz rutin türü: function "},
      {F::Sqlite, "procedure", "p", "ERR SQLite saklı rutin silmeyi desteklemiyor"},
      {F::Firebird, "function", "f", "ERR Firebird saklı rutin silme henüz desteklenmiyor"},
  };
  for (const auto& c : cases) {
    auto r = dv::db::build_drop_routine(c.family, c.kind, c.name);
    EXPECT_EQ(r ? *r : "ERR " + r.error(), c.want) << c.kind << "/" << c.name;
  }
}

}  // namespace

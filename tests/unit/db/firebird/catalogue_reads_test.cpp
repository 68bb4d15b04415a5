// Which statement texts read only the server's catalogue, and so may stay
// prepared while a session is idle.
#include <gtest/gtest.h>

#include "db/firebird/catalogue_reads.h"

namespace dv::db::firebird {
namespace {

// The answer is true only when each relation named in the statement, at any depth, belongs to the
// catalogue. One user table in a join, a comma list, a subquery or a later UNION branch is enough
// for false.
TEST(FirebirdCatalogueReads, OnlyASelectOfCatalogueRelationsIsOne) {
  struct Case {
    // Several texts hold a FROM or JOIN that names no relation: inside EXTRACT and SUBSTRING, in
    // string literals including the q'{...}' form, and in comments. The opposite trap is a comma
    // after an ON condition, which still adds a relation, as in the row ending in ", T".
    const char* sql;
    // False is also the answer where the text cannot be judged: an unclosed string, a stray
    // closing parenthesis, an empty text. The WITH query gets false as well, although it reads
    // nothing but RDB$DATABASE.
    bool catalogue_only;
  } cases[] = {
      {"SELECT 1 FROM RDB$DATABASE", true},
      {"select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database", true},
      {"SELECT r.RDB$RELATION_NAME FROM RDB$RELATIONS r JOIN RDB$RELATION_FIELDS f ON f.RDB$RELATION_NAME = "
       "r.RDB$RELATION_NAME LEFT JOIN RDB$FIELDS t ON t.RDB$FIELD_NAME = f.RDB$FIELD_SOURCE ORDER BY 1, 2",
       true},
      {"SELECT a.MON$USER FROM MON$ATTACHMENTS a, SEC$USERS u WHERE u.SEC$USER_NAME = a.MON$USER", true},
      {"SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) IN (0, 2)", true},
      {"SELECT EXTRACT(YEAR FROM CURRENT_DATE), SUBSTRING('abc' FROM 2 FOR 1) FROM RDB$DATABASE", true},
      {"SELECT * FROM (SELECT RDB$RELATION_ID FROM RDB$RELATIONS) x", true},
      {"SELECT 'FROM T' FROM RDB$DATABASE -- FROM T\n", true},
      {"SELECT q'{it's FROM T}' /* JOIN T */ FROM \"RDB$DATABASE\"", true},
      // A user's table anywhere, or anything that is no SELECT.
      {"SELECT COUNT(*) FROM T", false},
      {"SELECT COUNT(*) FROM \"Dv \"\"Grid\"\"\" WHERE ID > 3", false},
      {"SELECT FIRST 5 SKIP 0 * FROM ORDERS", false},
      {"SELECT 1 FROM RDB$DATABASE JOIN T ON 1 = 1", false},
      {"SELECT 1 FROM RDB$DATABASE, T", false},
      {"SELECT 1 FROM RDB$RELATIONS r JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_ID, T", false},
      {"SELECT (SELECT COUNT(*) FROM T) FROM RDB$DATABASE", false},
      {"SELECT 1 FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM T)", false},
      {"SELECT 1 FROM RDB$DATABASE UNION ALL SELECT ID FROM T", false},
      {"SELECT * FROM MY_PROCEDURE(1)", false},
      {"WITH x AS (SELECT 1 AS n FROM RDB$DATABASE) SELECT n FROM x", false},
      {"INSERT INTO T (ID) VALUES (1)", false},
      {"UPDATE T SET NAME = ? WHERE ID = ?", false},
      {"DELETE FROM T WHERE ID = ?", false},
      {"INSERT INTO RDB$ROLES (RDB$ROLE_NAME) VALUES ('R')", false},
      {"EXECUTE BLOCK AS BEGIN END", false},
      {"SELECT 'unclosed FROM RDB$DATABASE", false},
      {"SELECT 1 FROM RDB$DATABASE)", false},
      {"", false},
  };
  for (const Case& k : cases) EXPECT_EQ(reads_only_catalogue(k.sql), k.catalogue_only) << k.sql;
}

}  // namespace
}  // namespace dv::db::firebird

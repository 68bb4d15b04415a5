// Grant lines as MariaDB and MySQL show them, read as what they give on the
// whole server and on the whole of one database.
#include <gtest/gtest.h>

#include "backup/grant_lines.h"

namespace dv::backup {
namespace {

// missing_on hands back its answer in this order, and the vectors are compared element by element,
// so each expected list below keeps the same sequence.
const std::vector<std::string> kNeeded = {"SELECT", "SHOW VIEW", "TRIGGER", "EVENT", "LOCK TABLES"};

TEST(GrantLines, GiveOnTheServerAndOnWholeDatabasesOnly) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    V lines;
    bool reload;
    std::string database;
    // What the lines still leave ungranted on the database; empty means that every needed
    // privilege is covered.
    V missing;
  };
  // Expected where the lines give none of the needed privileges on the database asked about, so
  // the whole list comes back.
  const V all = kNeeded;
  // In a database pattern _ takes one character and % any run, unless a backslash stands before
  // it. The C++ text test\\_% is test\_% in the grant: it covers test_a but not testXa. The
  // unescaped s_l% covers sales, with _ taking the first a and % taking es.
  const std::vector<Case> cases = {
      {"everything everywhere",
       {"GRANT ALL PRIVILEGES ON *.* TO `dv`@`127.0.0.1` IDENTIFIED BY PASSWORD '*B8D6' WITH GRANT OPTION"}, true,
       "x", {}},
      {"on another database, in lower case",
       {"grant select, show view, trigger, event, lock tables on `other`.* to `u`@`%`"}, false, "sales", all},
      {"the same, on that database", {"grant select, show view, trigger, event, lock tables on `other`.* to `u`@`%`"},
       false, "other", {}},
      {"RELOAD on a database is no global lock", {"GRANT RELOAD, SELECT ON `sales`.* TO u"}, false, "sales",
       {"SHOW VIEW", "TRIGGER", "EVENT", "LOCK TABLES"}},
      {"server-wide, MySQL's way", {"GRANT SELECT, RELOAD, LOCK TABLES ON *.* TO `u`@`%`"}, true, "x",
       {"SHOW VIEW", "TRIGGER", "EVENT"}},
      {"a pattern's escaped underscore", {"GRANT ALL ON `test\\_%`.* TO PUBLIC"}, false, "testXa", all},
      {"the pattern it matches", {"GRANT ALL ON `test\\_%`.* TO PUBLIC"}, false, "test_a", {}},
      {"wildcards", {"GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON `s_l%`.* TO u"}, false, "sales", {}},
      {"one table", {"GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON `sales`.`t` TO u"}, false, "sales", all},
      {"some columns", {"GRANT SELECT (`a`, `b on c`), SHOW VIEW ON `sales`.* TO u"}, false, "sales",
       {"SELECT", "TRIGGER", "EVENT", "LOCK TABLES"}},
      {"a name with a backquote and ON in it", {"GRANT ALL PRIVILEGES ON `we``ird on x`.* TO u"}, false,
       "we`ird on x", {}},
      {"roles, proxies and routines give nothing here",
       {"GRANT `backup_role` TO `u`@`%`", "GRANT PROXY ON ''@'%' TO 'root'@'localhost' WITH GRANT OPTION",
        "GRANT EXECUTE ON PROCEDURE `sales`.`p` TO u", "GRANT USAGE ON *.* TO u"},
       false, "sales", all},
      {"lines together", {"GRANT SELECT, EVENT ON *.* TO u", "GRANT SHOW VIEW, TRIGGER, LOCK TABLES ON `sales`.* TO u"},
       false, "sales", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GrantLines g(c.lines);
    // RELOAD counts only from a grant on *.*, where ALL PRIVILEGES includes it; the same word on
    // one database must leave this false.
    EXPECT_EQ(g.global("RELOAD"), c.reload);
    EXPECT_EQ(g.missing_on(c.database, kNeeded), c.missing);
  }
}

}  // namespace
}  // namespace dv::backup

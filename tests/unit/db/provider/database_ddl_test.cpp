// CREATE DATABASE clauses per family and their refusals, in check order.
#include <gtest/gtest.h>

#include "db/provider/database_ddl.h"

namespace {

using F = dv::db::ServerFlavour;
using Opt = std::optional<std::string>;

// Each row builds one CREATE DATABASE text, or shows which refusal comes first when several inputs
// are bad. A blank name is refused ahead of the family, MySQL checks the charset before the
// collation, and PostgreSQL refuses a collation before it looks at the encoding. An absent charset
// leaves its clause out, while an empty one counts as given and is refused. Names keep their outer
// spaces inside the quotes.
TEST(BuildCreateDatabase, ClausesAndRefusalsPerFamily) {
  struct Case {
    F family;
    std::string name;
    Opt charset;
    Opt collation;
    std::string want;
  } cases[] = {
      {F::Mysql, "shop", "utf8mb4", "utf8mb4_turkish_ci",
       "CREATE DATABASE `shop` DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci"},
      {F::Mariadb, " a`b ", {}, "UTF8_bin_2", "CREATE DATABASE ` a``b ` COLLATE UTF8_bin_2"},
      {F::Mysql, "s", "", {}, "ERR Geçersiz karakter seti: "},
      {F::Mysql, "s", "utf8;", "bad-", "ERR Geçersiz karakter seti: utf8;"},
      {F::Mysql, "s", "utf8", "tr\xC4\xB1", "ERR Geçersiz collation: tr\xC4\xB1"},
      {F::Postgresql, "s\"x", "UTF8", {}, "CREATE DATABASE \"s\"\"x\" ENCODING 'UTF8'"},
      {F::Postgresql, "s", "bad-", "C", "ERR PostgreSQL collation seçimini bu yolla desteklemiyor"},
      {F::Postgresql, "s", "bad-", {}, "ERR Geçersiz kodlama: bad-"},
      {F::Mssql, "shop", {}, "Turkish_CI_AS", "CREATE DATABASE [shop] COLLATE Turkish_CI_AS"},
      {F::Mssql, "a]b", "x", {}, "ERR MSSQL karakter seti yerine collation kullanır"},
      {F::Mssql, "s", {}, "a b", "ERR Geçersiz collation: a b"},
      {F::Sqlite, "s", {}, {}, "ERR SQLite veritabanı oluşturmayı desteklemiyor (dosya tabanlı)"},
      {F::Firebird, "s", {}, {}, "ERR Firebird veritabanı oluşturmayı bu yolla desteklemiyor"},
      {F::Sqlite, "   ", {}, {}, "ERR Veritabanı adı boş olamaz"},
  };
  for (const auto& c : cases) {
    auto r = dv::db::build_create_database(c.family, c.name, c.charset, c.collation);
    EXPECT_EQ(r ? *r : "ERR " + r.error(), c.want) << c.name;
  }
  // Dropping quotes the name as given, even with a leading space, so it can reach a database that
  // CREATE made with one.
  EXPECT_EQ(dv::db::build_drop_database(F::Mysql, ""), "DROP DATABASE ``");
  EXPECT_EQ(dv::db::build_drop_database(F::Mssql, " a]b"), "DROP DATABASE [ a]]b]");
}

}  // namespace

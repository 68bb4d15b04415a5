/*
 * Small schemas are built in memory, run through check_schema_rules, and the findings compared as
 * text in the order they come out. The large table pairs a schema builder with the codes it cares
 * about, because one schema can set off other rules as well. A second test looks at the fixes
 * attached to findings and at the target string each one carries. The last two call the helpers
 * for key size, type equality, repeated names and cascade cycles directly. The tests share nothing
 * but constants and builder functions, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/design_builders.h"
#include "schema_core/validation/check_rules.h"
#include "schema_core/validation/rule_ops.h"

namespace dv::schema_core {
namespace {

using namespace testing;

// The "{code}: {message}" texts of the findings whose code is one of FOCUS.
std::vector<std::string> focused(const Schema& s, const std::vector<std::string>& focus) {
  std::vector<std::string> out;
  // The outer loop runs over the findings, so the result keeps the checker's order and not that of
  // focus. The first case shows it: focus lists C001 before C014, the expected texts have C014
  // first.
  for (const auto& d : check_schema_rules(s)) {
    for (const auto& f : focus) {
      if (d.code == f) out.push_back(diagnostic_text(d));
    }
  }
  return out;
}

// One row of the edge case table.
struct Case {
  const char* what;
  // A function and not a finished schema, so each design is built only when its row is run.
  std::function<Schema()> make;
  std::vector<std::string> focus;
  // An empty list is a real expectation: none of the codes in focus may turn up.
  std::vector<std::string> expected;
};

// Takes the table by value and hands back the changed copy, so calls can be nested. The list
// replaces whatever foreign keys the table had.
Table with_fks(Table t, std::vector<ForeignKey> fks) {
  t.foreign_keys = std::move(fks);
  return t;
}

Table with_indexes(Table t, std::vector<Index> ixs) {
  t.indexes = std::move(ixs);
  return t;
}

Column with_default(Column c, std::string d) {
  c.default_value = std::move(d);
  return c;
}

// 64 ASCII letters lie one over PostgreSQL's limit of 63 and exactly on MySQL's limit of 64, so
// one name tests both sides.
const std::string k64(64, 'a');

// Texts are compared as whole vectors, so an extra finding, a missing one or a changed order all
// fail a row.
TEST(CheckSchemaRules, EdgeCases) {
  const std::vector<Case> cases = {
      {"blank-led table name warns, blank name is empty",
       [] { return design("postgres", {tbl(" t", {col("id", "int32")}), tbl("  ", {col("id", "int32")})}); },
       {"C001", "C014"},
       {"C014: Tablo adının başında/sonunda boşluk var: ' t'", "C001: Tablo adı boş olamaz."}},
      {"duplicate tables by lower-cased key, per schema",
       [] {
         // Users, users and USERS share a schema and a lower-cased key; the users in schema other
         // stays out. The third name is paired with the second, giving users / USERS, and not with
         // the first.
         Table a = tbl("Users", {col("id", "int32")});
         Table b = tbl("users", {col("id", "int32")});
         Table c = tbl("users", {col("id", "int32")});
         c.schema = "other";
         Table d = tbl("USERS", {col("id", "int32")});
         return design("postgres", {a, b, c, d});
       },
       {"C002"},
       {"C002: Aynı şema içinde yinelenen tablo adı: Users / users",
        "C002: Aynı şema içinde yinelenen tablo adı: users / USERS"}},
      {"reserved words and control characters",
       [] {
         // Reserved words match in any case. Two control characters in one name give one finding,
         // and C2 9F is the UTF-8 form of U+009F, so control characters beyond ASCII count too.
         return design("postgres", {tbl("Order", {col("id", "int32"), col("Select", "int32")}),
                                    tbl("orders\x01\x02", {col("id", "int32"), col("a\xC2\x9F", "int32")})});
       },
       {"C023", "C014"},
       {"C023: Tablo adı rezerve kelime (quote edilecek): Order",
        "C023: Kolon adı rezerve kelime (quote edilecek): Order.Select",
        "C014: Tablo adında kontrol karakteri var: orders\x01\x02",
        "C014: Kolon adında kontrol karakteri: a\xC2\x9F"}},
      {"repeated columns in any case",
       [] { return design("postgres", {tbl("t", {col("id", "int32"), col("ID", "int32"), col("Id", "int32")})}); },
       {"C003"},
       {"C003: Yinelenen kolon adı: t.ID", "C003: Yinelenen kolon adı: t.Id"}},
      {"PostgreSQL counts bytes, MySQL characters",
       [] {
         // The second name has 33 characters in 34 bytes and stays under the limit; only the 64
         // letters go over.
         return design("postgres", {tbl(k64, {col("id", "int32")}), tbl(std::string(32, 'a') + "\xC3\xA7", {col("id", "int32")})});
       },
       {"C012"},
       {"C012: Identifier " + k64 + " bayt sınırını aşıyor (64 > 63)."}},
      {"65 multi-byte characters on MySQL",
       [] {
         std::string n;
         // Each round adds one character of two bytes. The result is 130 bytes long, yet 65 is
         // what gets reported, while k64 with exactly 64 passes.
         for (int i = 0; i < 65; ++i) n += "\xC3\xA7";
         return design("mysql", {tbl(k64, {col("id", "int32")}), tbl(n, {col("id", "int32")})});
       },
       {"C012"},
       {"C012: Identifier " + [] { std::string n; for (int i = 0; i < 65; ++i) n += "\xC3\xA7"; return n; }() +
        " bayt sınırını aşıyor (65 > 64)."}},
      {"defaults: functions warn, literals pass, a semicolon is an error",
       [] {
         // Quoted text with blanks around it, NULL, TRUE, -1.5e3 and Infinity pass as literals. 1e
         // lacks its exponent digits and is treated as an expression, like now(). The semicolon in
         // f brings its own message and no second one.
         return design("postgres", {tbl("t", {col("id", "int32"), with_default(col("a", "text"), "now()"),
                                              with_default(col("b", "text"), " 'x' "), with_default(col("c", "int32"), "NULL"),
                                              with_default(col("d", "bool"), "TRUE"), with_default(col("e", "float64"), "-1.5e3"),
                                              with_default(col("f", "text"), "1; DROP TABLE t"),
                                              with_default(col("g", "float64"), "1e"), with_default(col("h", "float64"), "Infinity")})});
       },
       {"C021"},
       {"C021: Raw default ifadesi doğrulanamaz: t.a (now())",
        "C021: Default ifadesi tek statement kuralını ihlal ediyor: t.f", "C021: Raw default ifadesi doğrulanamaz: t.g (1e)"}},
      {"decimal and time precision limits",
       [] {
         // Only a, c and d are reported: 70 is over 65, scale 7 is over precision 5, and 7 is over
         // 6. decimal(70) in b, which gives no scale, draws no finding.
         return design("mysql", {tbl("t", {col("id", "int32"), col("a", "decimal(70,2)"), col("b", "decimal(70)"),
                                           col("c", "decimal(5,7)"), col("d", "datetime(7)")})});
       },
       {"C015"},
       {"C015: Decimal precision sınırı aşıyor (70 > 65): t.a", "C015: Decimal scale > precision: t.c (5,7)",
        "C015: Zaman precision sınırı aşıyor (7 > 6): t.d"}},
      {"datetime(7) passes on SQL Server",
       [] { return design("mssql", {tbl("t", {col("id", "int32"), col("d", "datetime(7)")})}); }, {"C015"}, {}},
      {"two identities: not on PostgreSQL",
       [] { return design("postgres", {tbl("t", {identity("id"), identity("b")})}); }, {"C016"}, {}},
      {"two identities on SQLite",
       [] { return design("sqlite", {tbl("t", {identity("id"), identity("b")})}); }, {"C016"},
       {"C016: Tabloda birden fazla identity kolonu var (2): t"}},
      {"identity must be a NOT NULL integer",
       [] {
         // The two columns fail for different reasons, id by its type and n by being nullable, but
         // share one message.
         Column n = identity("n");
         n.nullable = true;
         return design("postgres", {tbl("t", {identity("id", "varchar(10)"), n})});
       },
       {"C005"},
       {"C005: Identity kolonu tam sayı ve NOT NULL olmalı: t.id", "C005: Identity kolonu tam sayı ve NOT NULL olmalı: t.n"}},
      {"oracle is measured as PostgreSQL and gets its family",
       [] { return design("oracle", {tbl("UserData", {col("id", "int32")})}); }, {"P002", "Y010"},
       {"P002: Karışık büyük/küçük harf; her yerde quote gerekir: UserData"}},
      {"primary keys: missing, none, repeated, nullable, missing column",
       [] {
         // A table without columns is not asked for a primary key, so e is missing from the
         // expected texts.
         Table empty = tbl("e", {});
         empty.primary_key.reset();
         Table none = tbl("n", {col("a", "int32")}, {});
         // Repeats are found ignoring case, but a key column is looked up with its exact case. So
         // Id, id counts as a repeat, and id is also reported as not in the table.
         Table twice = tbl("d", {col("Id", "int32"), col("x", "int32")}, {"Id", "id"});
         Table orders = tbl("orders", {col("id", "int32"), col("code", "text", true)}, {"id", "code", "gone"});
         Table keyless = tbl("k", {col("a", "int32")}, {});
         // A primary key that exists but has no columns gets a different text from a missing one:
         // compare k with n.
         keyless.primary_key = PrimaryKey{};
         return design("postgres", {empty, none, twice, orders, keyless});
       },
       {"C004", "C006", "C022"},
       {"C004: Tabloda PRIMARY KEY yok: n", "C006: PK kolonu tabloda yok: d.id", "C022: PK'de aynı kolon iki kez: d",
        "C006: PK kolonu nullable: orders.code", "C006: PK kolonu tabloda yok: orders.gone",
        "C004: PRIMARY KEY kolonsuz: k"}},
      {"foreign keys: counts, missing target, self reference",
       [] {
         Table p = tbl("p", {col("id", "int32"), col("x", "int32")});
         // f1 has two columns against one, and its parent column x is still checked for
         // uniqueness. f2 stops at the missing table. f3 refers to its own table and yields C017
         // alone, although b is int64 and id is int32.
         Table c = with_fks(tbl("c", {col("id", "int32"), col("a", "int32"), col("b", "int64")}),
                            {fk("f1", {"a", "b"}, "p", {"x"}), fk("f2", {"a"}, "nowhere", {"id"}),
                             fk("f3", {"b"}, "c", {"id"})});
         return design("postgres", {p, c});
       },
       {"C007", "C008", "C009", "C017"},
       {"C007: FK kolon sayıları eşit değil (2/1) c.f1", "C009: FK parent kolonu PK/UNIQUE değil: p.x",
        "C007: FK hedef tablosu bulunamadı: c → nowhere", "C017: Self-reference FK: c.f3"}},
      {"actions: SET NULL on NOT NULL, SET DEFAULT without default, lower case not recognised",
       [] {
         Table p = tbl("p", {col("id", "int32")});
         // a is NOT NULL and so breaks SET NULL, while nullable b does not; neither has a default,
         // so both break SET DEFAULT. The unknown column zz adds nothing under these codes, and f2
         // shows that the lower-case set null is not matched here.
         Table c = with_fks(tbl("c", {col("id", "int32"), col("a", "int32"), col("b", "int32", true)}),
                            {fk("f1", {"a", "b", "zz"}, "p", {"id", "id", "id"}, "SET NULL", "SET DEFAULT"),
                             fk("f2", {"a"}, "p", {"id"}, "set null")});
         return design("postgres", {p, c});
       },
       {"C010", "C011"},
       {"C010: SET NULL ama kolon NOT NULL: c.a", "C011: SET DEFAULT ama kolonda DEFAULT yok: c.a",
        "C011: SET DEFAULT ama kolonda DEFAULT yok: c.b"}},
      {"parent uniqueness: index-only warns on MySQL, second column of a unique index is not unique",
       [] {
         // The key is id and k together, and k alone still passes as a parent. The index on x is
         // not unique, which is a milder text on MariaDB. y stands second in its unique index and
         // counts as not covered.
         Table p = with_indexes(tbl("p", {col("id", "int32"), col("x", "int32"), col("y", "int32"), col("k", "int32")}, {"id", "k"}),
                                {idx("ix_x", {"x"}), idx("uq_iy", {"id", "y"}, true)});
         Table c = with_fks(tbl("c", {col("id", "int32"), col("x", "int32"), col("y", "int32"), col("k", "int32")}),
                            {fk("f1", {"x", "y", "k"}, "p", {"x", "y", "k"})});
         return design("mariadb", {p, c});
       },
       {"C009"},
       {"C009: FK parent kolonunda PK/UNIQUE yok (index yeterli ama önerilmez): p.x",
        "C009: FK parent kolonu PK/UNIQUE değil: p.y"}},
      {"junction tables",
       [] {
         Table a = tbl("a", {col("id", "int32")});
         // A key wider than the foreign key columns is fine: a, b, c covers a and b. In j2 the key
         // lacks b, and j3 has no key at all, which gives a separate text.
         Table ok = with_fks(tbl("j1", {col("a", "int32"), col("b", "int32"), col("c", "int32")}, {"a", "b", "c"}),
                             {fk("f1", {"a"}, "a", {"id"}), fk("f2", {"b"}, "a", {"id"})});
         Table bad = with_fks(tbl("j2", {col("a", "int32"), col("b", "int32")}, {"a"}),
                              {fk("f3", {"a"}, "a", {"id"}), fk("f4", {"b"}, "a", {"id"})});
         Table none = with_fks(tbl("j3", {col("a", "int32"), col("b", "int32")}, {}),
                               {fk("f5", {"a"}, "a", {"id"}), fk("f6", {"b"}, "a", {"id"})});
         return design("postgres", {a, ok, bad, none});
       },
       {"C019"},
       {"C019: Ara tablo PK'si FK kolonlarını kapsamıyor: j2", "C019: Ara tabloda PK yok: j3"}},
      {"constraint names collide across kinds and letter case",
       [] {
         Table p = tbl("p", {col("id", "int32")});
         Table c = with_indexes(with_fks(tbl("c", {col("id", "int32")}), {fk("f1", {"id"}, "p", {"id"})}),
                                {idx("FK_ONE", {"id"})});
         // The name is set by hand, since the builder's first argument is the id, which the fix
         // test below reads back as fkId.
         c.foreign_keys[0].name = "fk_one";
         c.check_constraints = {CheckConstraint{"k", std::string("Fk_One"), "id > 0"}};
         return design("postgres", {p, c});
       },
       {"C013"},
       {"C013: Yinelenen index adı: c.FK_ONE", "C013: Yinelenen CHECK adı: c.Fk_One"}},
      {"a MariaDB index may have its foreign key's name, not another index's",
       [] {
         // Index fk_one may share the foreign key's name here. FK_ONE then collides with that
         // first index, and the CHECK still collides as it does on PostgreSQL.
         Table p = tbl("p", {col("id", "int32")});
         Table c = with_indexes(with_fks(tbl("c", {col("id", "int32")}), {fk("f1", {"id"}, "p", {"id"})}),
                                {idx("fk_one", {"id"}), idx("FK_ONE", {"id"})});
         c.foreign_keys[0].name = "fk_one";
         c.check_constraints = {CheckConstraint{"k", std::string("Fk_One"), "id > 0"}};
         return design("mariadb", {p, c});
       },
       {"C013"},
       {"C013: Yinelenen index adı: c.FK_ONE", "C013: Yinelenen CHECK adı: c.Fk_One"}},
      {"indexes: empty, repeated, missing column, unsafe filter, include and filter support",
       [] {
         // One index sets off three findings on MySQL: the filter text is refused, INCLUDE is
         // ignored and filtered indexes are not supported.
         Index filtered = idx("ix_f", {"id"});
         filtered.filter = "id > 0; --";
         filtered.include = {"id"};
         // An index without a name is reported under one made of table and columns, t_ for no
         // columns and t_id_ID for two. As with primary keys, id and ID count as a repeat while ID
         // is not found as a column.
         Table t = with_indexes(tbl("t", {col("id", "int32")}),
                                {idx(std::nullopt, {}), idx(std::nullopt, {"id", "ID"}), idx("ix_m", {"gone"}), filtered});
         return design("mysql", {t});
       },
       {"C021", "C022", "C013"},
       {"C022: Index kolonsuz: t.t_", "C022: Index'te aynı kolon iki kez: t.t_id_ID",
        "C022: Index kolonu tabloda yok: t.ID", "C022: Index kolonu tabloda yok: t.gone", "C021: Filtre ifadesi güvenli değil: t.ix_f",
        "C013: INCLUDE bu dialect'te yok sayılacak: t.ix_f", "C013: Filtreli index bu dialect'te desteklenmiyor: t.ix_f"}},
      {"option words and unknown actions are refused",
       [] {
         Table p = tbl("p", {col("id", "int32")});
         // A plain word such as InnoDB passes as an option; the values with blanks, quotes, a
         // backtick or a bracket below do not.
         p.engine = "InnoDB";
         p.charset = "utf8mb4 COMMENT 'x'";
         Column c = col("name", "varchar(10)");
         // A refused column option is reported by column, ch.name, whereas table and index options
         // are reported by option, as in p.charset and ch.index_type.
         c.collation = "utf8mb4_bin`";
         Index ix = idx("ix", {"id"});
         ix.index_type = "BTREE)";
         Table ch = with_indexes(with_fks(tbl("ch", {col("id", "int32"), c}), {fk("f1", {"id"}, "p", {"id"}, "cascade", "DROP")}), {ix});
         return design("mariadb", {p, ch});
       },
       {"C021"},
       {"C021: Tablo seçeneği güvenli değil: p.charset", "C021: Tablo seçeneği güvenli değil: ch.name",
        "C021: FK eylemi tanınmıyor: ch.f1", "C021: Tablo seçeneği güvenli değil: ch.index_type"}},
      {"orphans only with two tables or more",
       [] { return design("postgres", {tbl("a", {col("id", "int32")}), tbl("b", {col("id", "int32")})}); }, {"C018"},
       {"C018: Yetim tablo (hiçbir ilişkisi yok): a", "C018: Yetim tablo (hiçbir ilişkisi yok): b"}},
      {"one table is no orphan", [] { return design("postgres", {tbl("a", {col("id", "int32")})}); }, {"C018"}, {}},
      {"raw types of another dialect",
       [] {
         Column r = col("r", "raw:geography");
         // The foreign dialect gives C020, and the raw type gives C021 besides, because its text
         // cannot be verified.
         r.raw_dialect = "mssql";
         return design("postgres", {tbl("t", {col("id", "int32"), r})});
       },
       {"C020", "C021"},
       {"C020: Raw tip mssql dialect'ine ait, hedef postgres: t.r", "C021: Raw tip doğrulanamaz: t.r (raw:geography)"}},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and what names the row that failed.
    EXPECT_EQ(focused(c.make(), c.focus), c.expected) << c.what;
  }
}

TEST(CheckSchemaRules, FixesAndTheirTargets) {
  Table p = tbl("p", {col("id", "int32"), col("x", "varchar(10)", true)});
  // Set so that the type fix has something to carry: the charset reappears in its target, while
  // the collation stays null.
  p.columns[1].charset = "utf8mb4";
  Table orders = with_fks(tbl("orders", {col("id", "int32"), col("code", "int32", true), col("pid", "int64")}, {"id", "code"}),
                          {fk("fk-1", {"pid"}, "p", {"id"}, "SET NULL"), fk("fk-2", {"code"}, "p", {"x"})});
  // fk-1 now runs from id to p.id, both int32, so no type fix arises from it. As id is NOT NULL,
  // SET NULL leads to the RESTRICT fix. fk-2 joins int32 to varchar(10) and its parent x is not
  // unique, which gives the last two fixes.
  orders.foreign_keys[0].columns = {"id"};
  const auto found = check_schema_rules(design("postgres", {p, orders}));
  std::vector<std::string> fixes;
  for (const auto& d : found) {
    // Findings without a fix are left out, so the list says nothing about them.
    if (d.fix) fixes.push_back(d.code + " " + d.fix->label + " | " + d.fix->action + " | " + d.fix->target);
  }
  // The target is a plain table.column for the primary key fix and a JSON object with its keys in
  // alphabetical order for the others. Code that applies a fix has to read it according to the
  // action.
  EXPECT_EQ(fixes, (std::vector<std::string>{
                       "C006 NOT NULL yap | set_pk_not_null | orders.code",
                       "C010 RESTRICT yap | set_fk_restrict | {\"fkId\":\"fk-1\",\"table\":\"orders\"}",
                       "C008 Üst tipe eşitle (varchar(10)) | match_fk_type | "
                       "{\"charset\":\"utf8mb4\",\"collation\":null,\"column\":\"code\",\"dataType\":\"varchar(10)\","
                       "\"refColumn\":\"x\",\"refTable\":\"p\",\"table\":\"orders\",\"unsigned\":false}",
                       "C009 p.x için UNIQUE index ekle | add_unique_index | {\"columns\":[\"x\"],\"table\":\"p\"}",
                   }));
}

TEST(RuleOps, KeyBytesAndTypes) {
  const std::vector<Column> cols = {col("n", "nvarchar(500)"), col("u", "uuid"), col("d", "decimal(20,2)"),
                                    col("s", "varchar"), col("b", "varbinary(16)"), col("x", "int64")};
  // nvarchar takes two bytes per character, so 500 becomes 1000; the whole sum is 1051. A varchar
  // without a length counts 1, and the unknown column gone adds nothing.
  EXPECT_EQ(estimate_key_bytes("mssql", cols, {"n", "u", "d", "s", "b", "x", "gone"}), 1000u + 16 + 10 + 1 + 16 + 8);
  // On MySQL the same nvarchar counts 500 and the uuid 36 instead of 16, 536 in all.
  EXPECT_EQ(estimate_key_bytes("mysql", cols, {"n", "u"}), 500u + 36);
  Column a = col("a", "varchar(10)");
  Column b = col("b", "VARCHAR(10)");
  // Type names compare ignoring case. A collation makes text columns differ but means nothing
  // between integers, where the unsigned flag decides instead.
  EXPECT_TRUE(columns_same_type(a, b));
  b.collation = "utf8mb4_bin";
  EXPECT_FALSE(columns_same_type(a, b));
  Column i = col("i", "int32");
  Column j = col("j", "int32");
  j.collation = "x";
  EXPECT_TRUE(columns_same_type(i, j));
  j.unsigned_ = true;
  EXPECT_FALSE(columns_same_type(i, j));
  // The pair shows that letters beyond ASCII are folded as well.
  EXPECT_TRUE(has_duplicate_name({"Ä", "ä"}));
  EXPECT_FALSE(has_duplicate_name({}));
}

// The walk goes from A over fk1 to B and over fk2 back to A, which is already on the path. The
// tables come first in walking order, then the labels as the calls return: fk2 before fk1.
TEST(RuleOps, CascadeCycleListsTablesThenLabelsInnermostFirst) {
  const std::vector<CascadeEdge> edges = {{"A", "B", "fk1"}, {"B", "A", "fk2"}};
  CascadeAdjacency adj;
  // The adjacency holds pointers into edges, so the loop must bind by reference, and edges must
  // neither grow nor go away while adj is in use.
  for (const auto& e : edges) adj[e.parent].push_back(&e);
  // Path and visited set are supplied by the caller and start out empty.
  std::vector<std::string> path;
  NameSet done;
  EXPECT_EQ(find_cascade_cycle("A", adj, path, done), (std::vector<std::string>{"A", "B", "fk2", "fk1"}));
}

}  // namespace
}  // namespace dv::schema_core

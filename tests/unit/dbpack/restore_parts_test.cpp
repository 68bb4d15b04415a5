// The restore's parts that need no server: statement members cut into
// pieces, collation renames, the preflight's findings and a backup file's
// header read by column name.
#include <gtest/gtest.h>

#include "core/json/writer.h"
#include "db/manager/manager.h"
#include "dbpack/bak_inspect.h"
#include "dbpack/collation_map.h"
#include "dbpack/restore_preflight.h"
#include "dbpack/statement_pieces.h"
#include "support/canned_engine.h"

namespace dv::dbpack {
namespace {

// Feeds the text in slices of `chunk` bytes and keeps a copy of each piece handed to the callback.
// An empty text makes no feed call at all, so its single empty piece comes from finish; finish
// must therefore run even when nothing was fed.
std::vector<std::string> cut(const std::string& text, std::size_t chunk) {
  std::vector<std::string> out;
  StatementPieces pieces([&](std::string_view p) -> dv::Expected<void> {
    out.emplace_back(p);
    return {};
  });
  for (std::size_t at = 0; at < text.size(); at += chunk) EXPECT_TRUE(pieces.feed(std::string_view(text).substr(at, chunk)));
  EXPECT_TRUE(pieces.finish());
  return out;
}

TEST(StatementPieces, CutAtSeparatorsWhereverTheChunksEnd) {
  // The separator is 13 bytes long, newlines included, which is why 13 is among the chunk sizes
  // below.
  const std::string sep = "\n-- <<STMT>>\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> pieces;
  };
  // Once the text holds a separator, semicolons no longer cut: the first case keeps "DROP TABLE
  // a;" inside its piece although that semicolon arrives before any separator. A cutter therefore
  // can't hand out a piece at a semicolon until it knows that no separator follows. Separators and
  // cutting semicolons are dropped from the pieces, and what follows the last cut is a piece too,
  // even when it is empty.
  for (const auto& c : std::vector<Case>{
           {"separated", "DROP TABLE a;\nCREATE TABLE a (x INT);" + sep + "INSERT INTO a VALUES (';');" + sep,
            {"DROP TABLE a;\nCREATE TABLE a (x INT);", "INSERT INTO a VALUES (';');", ""}},
           {"a separator's start alone is text", "SELECT '\n-- <<STM';" + sep, {"SELECT '\n-- <<STM';", ""}},
           {"no separator: cut at every ;", "SET a=1;\nSET b=2;\n", {"SET a=1", "\nSET b=2", "\n"}},
           {"empty", "", {""}},
       }) {
    // Chunks of 1 and 5 bytes split each separator over several feeds, so a partial match has to
    // survive from one call to the next; 4096 takes each text in one call.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{13}, std::size_t{4096}})
      EXPECT_EQ(cut(c.text, chunk), c.pieces) << c.what << " in chunks of " << chunk;
  }
  // A refusal of the piece stops the cut with its text.
  StatementPieces stop([](std::string_view) -> dv::Expected<void> { return dv::unexpected(std::string("dur")); });
  // Two whole pieces are in this one call, so the callback's refusal has to come back from feed
  // itself, without waiting for finish.
  auto r = stop.feed("a;" + sep + "b;" + sep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "dur");
}

TEST(StatementPieces, RunnableOnlyWithAStatementLine) {
  struct Case {
    std::string piece, runs;
  };
  // A piece of blanks and comment lines alone gives an empty string, meaning there is nothing to
  // run. As soon as one line is a statement, the comments before it stay in the text. The trimming
  // also covers the no-break space U+00A0 and the ideographic space U+3000, which a trim of ASCII
  // blanks would leave in place.
  for (const auto& c : std::vector<Case>{
           {"  \n\t", ""},
           {"-- a\n  -- b\n\n", ""},
           {"-- Trigger order: 1\nDROP TRIGGER IF EXISTS t;\nCREATE TRIGGER t ...", "-- Trigger order: 1\nDROP TRIGGER IF EXISTS t;\nCREATE TRIGGER t ..."},
           {"\n x \n", "x"},
           {"\u00a0SELECT 1\u3000", "SELECT 1"},
       })
    EXPECT_EQ(runnable_piece(c.piece), c.runs) << c.piece;
}

TEST(CollationMap, WholeNamesLongestFirstInOnePass) {
  // The last two pairs are a trap: "a" begins "a_b", and its replacement is itself a key.
  // Replacing pair after pair would turn "a" into "a_b" and then into "c".
  const CollationMap map({{"utf8mb4_0900_ai_ci", "utf8mb4_general_ci"},
                          {"utf8mb4_tr_0900_ai_ci", "utf8mb4_turkish_ci"},
                          {"a", "a_b"},
                          {"a_b", "c"}});
  struct Case {
    std::string in, out;
  };
  // An underscore counts as part of a name, so a key with "_x" after it or "x" before it is left
  // alone, while quotes, "=", ";" and spaces end a name. In "a a_b ab" the first word becomes
  // "a_b", the second "c", and "ab" is no key.
  for (const auto& c : std::vector<Case>{
           {"COLLATE=utf8mb4_0900_ai_ci;", "COLLATE=utf8mb4_general_ci;"},
           {"COLLATE 'utf8mb4_tr_0900_ai_ci'", "COLLATE 'utf8mb4_turkish_ci'"},
           {"xutf8mb4_0900_ai_ci utf8mb4_0900_ai_ci_x", "xutf8mb4_0900_ai_ci utf8mb4_0900_ai_ci_x"},
           {"a a_b ab", "a_b c ab"},  // a replaced name is not replaced again
           {"", ""},
       })
    EXPECT_EQ(map.apply(c.in), c.out) << c.in;
  EXPECT_EQ(map.map_name("utf8mb4_0900_ai_ci"), "utf8mb4_general_ci");
  // A name without a mapping comes back unchanged.
  EXPECT_EQ(map.map_name("utf8mb4_bin"), "utf8mb4_bin");

  // The file name alone doesn't decide: 02_tables.sql counts directly under databases/x, but not
  // inside 03_data, where it is a table's data, nor at the archive's root.
  for (const auto& [member, definitions] : std::vector<std::pair<std::string, bool>>{
           {"databases/x/02_tables.sql", true},
           {"databases/x/04_views.sql", true},
           {"databases/x/07_events.sql", true},
           {"databases/x/01_create_database.sql", false},
           {"databases/x/03_data/02_tables.sql", false},
           {"databases/x/99_footer.sql", false},
           {"02_tables.sql", false}})
    EXPECT_EQ(holds_definitions(member), definitions) << member;
}

// The last two settings stay unset unless given; a setting missing on either side yields no
// finding about it.
ServerInfo server(std::string engine, std::string version, std::optional<std::int32_t> lower = std::nullopt,
                  std::optional<std::uint64_t> packet = std::nullopt) {
  ServerInfo s;
  s.engine = std::move(engine);
  s.version = std::move(version);
  s.lower_case_table_names = lower;
  s.max_allowed_packet = packet;
  return s;
}

// Joins level and title in report order, so the comparisons below fix the severity and the order
// of the findings as well as their presence.
std::vector<std::string> titles(const RestorePreflightReport& r) {
  std::vector<std::string> out;
  for (const auto& c : r.checks) out.push_back(c.level + " " + c.title);
  return out;
}

TEST(Preflight, FindingsOfSourceAgainstTarget) {
  // A MySQL 8 source on a MariaDB target stays compatible: the collation finding is only a
  // warning, and the report carries the renames that answer it.
  auto mysql8 = preflight_report(server("mysql", "8.0.36"), server("mariadb", "10.11.6-MariaDB"), {}, {});
  EXPECT_TRUE(mysql8.compatible);
  EXPECT_EQ(titles(mysql8), (std::vector<std::string>{"info Motor Uyumluluğu", "warning MySQL 8 ➔ MariaDB Collation Uyumsuzluğu"}));
  EXPECT_EQ(mysql8.checks[0].message, "Kaynak (mysql 8.0.36) ve hedef (mariadb 10.11.6-MariaDB) MySQL ailesi ile uyumlu.");
  EXPECT_EQ(mysql8.collation_mappings, (std::map<std::string, std::string>{{"utf8mb4_0900_ai_ci", "utf8mb4_general_ci"},
                                                                        {"utf8mb4_tr_0900_ai_ci", "utf8mb4_turkish_ci"},
                                                                        {"utf8mb4_0900_as_cs", "utf8mb4_bin"}}));

  // The other direction needs no renames. The engine family is recognised whatever the case of the
  // word, and the message repeats the word as it was given.
  auto back = preflight_report(server("MariaDB", "10.6"), server("mysql", "8.0"), {}, {});
  EXPECT_EQ(titles(back), (std::vector<std::string>{"info Motor Uyumluluğu"}));
  EXPECT_EQ(back.checks[0].message, "Kaynak (MariaDB 10.6) ve hedef (mysql 8.0) MySQL ailesi ile uyumlu.");
  EXPECT_TRUE(back.collation_mappings.empty());

  // The third argument lists what the target already has, the fourth what is to be restored.
  // "shop" meets "Shop" because case is ignored, the finding uses the requested spelling, and a
  // name requested twice is reported twice. The target's two settings bring no finding, since the
  // source has none to compare.
  auto other = preflight_report(server("postgres", "16"), server("mysql", "8.0", 0, 1 << 20), {"Shop", "crm"},
                                {"shop", "Şirket", "shop"});
  EXPECT_FALSE(other.compatible);
  EXPECT_EQ(titles(other), (std::vector<std::string>{"error Farklı Motor Aileleri", "warning Mevcut Veritabanı Çakışması: 'shop'",
                                                     "warning Mevcut Veritabanı Çakışması: 'shop'"}));
  EXPECT_EQ(other.checks[0].message, "Kaynak motoru 'postgres' ile hedef motoru 'mysql' doğrudan yedek aktarımı için uyumlu değildir.");
  EXPECT_EQ(other.checks[1].message, "Hedef sunucuda 'shop' adında bir veritabanı zaten mevcut.");

  // 67108864 bytes are 64 MB and 16777216 are 16 MB, the figures shown in the message.
  auto sizes = preflight_report(server("mysql", "8", 0, 67108864), server("mysql", "8", 1, 16777216), {}, {});
  EXPECT_EQ(titles(sizes), (std::vector<std::string>{"info Motor Uyumluluğu", "warning Tablo Adı Harf Duyarlılığı Farkı",
                                                     "warning Hedef max_allowed_packet Değeri Düşük"}));
  // rfind with position 0 can match only at the start, so this checks the opening of the message
  // and leaves its ending free.
  EXPECT_EQ(sizes.checks[1].message.rfind("Kaynak lower_case_table_names=0, hedef=1.", 0), 0u);
  EXPECT_EQ(sizes.checks[2].message.rfind("Hedef sunucu paketi (16 MB) kaynak sunucudan (64 MB) daha küçük.", 0), 0u);
  // The comparison is made in bytes: a source one byte larger is still reported, although both
  // figures round down to 16 MB.
  auto just = preflight_report(server("mysql", "8", 1, 16777217), server("mysql", "8", 1, 16777216), {}, {});
  EXPECT_EQ(just.checks.back().message.rfind("Hedef sunucu paketi (16 MB) kaynak sunucudan (16 MB)", 0), 0u);
  // Equal settings add nothing, which leaves only the engine finding.
  EXPECT_EQ(preflight_report(server("mysql", "8", 1, 5), server("mysql", "8", 1, 5), {}, {}).checks.size(), 1u);

  // Comparing the dumped text also fixes the order of the keys, and shows that an absent
  // suggestion is written as null instead of being left out.
  const auto json = dv::json::write(mysql8);
  EXPECT_EQ(json["checks"][0].dump(), R"({"level":"info","title":"Motor Uyumluluğu","message":"Kaynak (mysql 8.0.36) ve hedef (mariadb 10.11.6-MariaDB) MySQL ailesi ile uyumlu.","suggestion":null})");
}

TEST(Preflight, AnotherEngineTargetIsNamedByItsOwnWord) {
  dv::db::DbManager manager;
  auto pg = std::make_unique<dv::test::CannedEngine>("16.2");
  // The cells follow the order of the query's select list.
  pg->rows("SELECT version(), current_setting('server_version'), current_setting('server_encoding'), "
           "current_setting('lc_collate'), current_setting('TimeZone');",
           {{std::string("PostgreSQL 16.2 on x86_64"), std::string("16.2"), std::string("UTF8"), std::string("C"),
             std::string("UTC")}});
  manager.set_engine(dv::db::EngineKind::Postgres, std::move(pg));
  dv::profiles::SessionConfig p;
  p.name = "pg";
  p.db_type = dv::db::EngineKind::Postgres;
  auto h = manager.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  // Its listing fails here: the report still comes, without existing names.
  auto r = analyze_preflight(manager, *h, server("mysql", "8.0.36"), {"shop"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->compatible);
  EXPECT_EQ(titles(*r), (std::vector<std::string>{"error Farklı Motor Aileleri"}));
  // The message says 'postgres', the engine's own word, and not the "PostgreSQL 16.2" of its
  // version text.
  EXPECT_EQ(r->checks[0].message, "Kaynak motoru 'mysql' ile hedef motoru 'postgres' doğrudan yedek aktarımı için uyumlu değildir.");

  // Only the session id differs from the working handle. Unlike a failed listing, an unknown
  // session gives an error instead of a report.
  dv::db::ConnectionHandle gone = *h;
  gone.session_id = "yok";
  EXPECT_EQ(analyze_preflight(manager, gone, server("mysql", "8"), {}).error(), "Oturum bulunamadı: yok");
}

// The cells of each row must stand in the order of `names`, since the code under test finds a cell
// through its column's name.
dv::db::QueryResult result(std::vector<std::string> names, std::vector<dv::db::Row> rows) {
  dv::db::QueryResult r;
  for (auto& n : names) r.columns.push_back({std::move(n), std::nullopt});
  r.rows = std::move(rows);
  return r;
}

TEST(BakFileInfo, ColumnsByNameWithDefaults) {
  using dv::db::CellValue;
  // The cells come in mixed types on purpose: the level is the text "+160" and must become 160,
  // while Compressed is a bool and IsCopyOnly an integer, and both must end as booleans.
  const auto header = result({"BackupName", "BackupType", "DatabaseName", "BackupStartDate", "Collation", "CompatibilityLevel",
                              "SoftwareVersionMajor", "Compressed", "IsCopyOnly"},
                             {{std::string("n"), std::int64_t{5}, std::string("Satış"), std::string("2024-03-01 10:00:00"),
                               std::string("Turkish_CS_AS"), std::string("+160"), std::int64_t{15}, true, std::int64_t{0}}});
  // Sizes arrive as decimal text. "8388608.0" gives 8388608, but "-1.0" and "1.5" both give 0: a
  // negative or fractional size is not rounded or cut. An empty type stays empty.
  const auto files = result({"LogicalName", "PhysicalName", "Type", "FileGroupName", "Size"},
                            {{std::string("Satis"), std::string("D:\\s.mdf"), std::string("D"), std::monostate{}, std::string("8388608.0")},
                             {std::string("Satis_log"), std::string("D:\\s.ldf"), std::string(""), std::monostate{}, std::string("-1.0")},
                             {std::string("x"), std::string("y"), std::string("S"), std::monostate{}, std::string("1.5")}});
  auto info = bak_file_info(header, files, "şimdi");
  EXPECT_EQ(dv::json::write(info).dump(),
            R"j({"databaseName":"Satış","backupType":"Differential (Fark)","backupStartDate":"2024-03-01 10:00:00","collation":"Turkish_CS_AS","compatibilityLevel":160,"softwareVersionMajor":15,"isCompressed":true,"isCopyOnly":false,"files":[{"logicalName":"Satis","physicalName":"D:\\s.mdf","fileType":"D","sizeBytes":8388608},{"logicalName":"Satis_log","physicalName":"D:\\s.ldf","fileType":"","sizeBytes":0},{"logicalName":"x","physicalName":"y","fileType":"S","sizeBytes":0}]})j");

  // Null and non-numeric text fall back to the full backup, as if the type were 1, whereas a
  // number without a name of its own, such as 4 or 9, becomes "Diğer".
  for (const auto& [cell, type] : std::vector<std::pair<CellValue, std::string>>{
           {std::int64_t{1}, "Full (Tam)"}, {std::int64_t{2}, "Log"}, {std::int64_t{4}, "Diğer"},
           {std::int64_t{9}, "Diğer"}, {std::monostate{}, "Full (Tam)"}, {std::string("x"), "Full (Tam)"}})
    EXPECT_EQ((bak_file_info(result({"BackupType"}, {{cell}}), {}, "").backup_type), type);
  // The row exists but has none of the expected columns, so each value checked below is a default;
  // the third argument serves as the start date only in this case.
  const auto bare = bak_file_info(result({"Other"}, {{std::int64_t{1}}}), {}, "şimdi");
  EXPECT_EQ(bare.database_name, "UnknownDb");
  EXPECT_EQ(bare.backup_start_date, "şimdi");
  EXPECT_EQ(bare.collation, "Turkish_CI_AS");
  EXPECT_EQ(bare.compatibility_level, 150u);
  EXPECT_EQ(bare.software_version_major, 16u);
  EXPECT_FALSE(bare.is_compressed);
  EXPECT_TRUE(bare.files.empty());
}

}  // namespace
}  // namespace dv::dbpack

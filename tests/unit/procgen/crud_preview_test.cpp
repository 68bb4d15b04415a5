/*
 * Feeds hand-built column lists and JSON option texts to build_crud_preview and its helpers, and
 * compares error texts, resolved settings, names and procedure lists with fixed values. Options go
 * through the real JSON reader in options_of, so the tests cover reading as well as building. The
 * refusal tests expect an error and match its whole text. The others inspect the preview's
 * effective settings, statements, warnings or metadata. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/reader.h"
#include "crud_fixture.h"
#include "procgen/crud/crud_frame.h"
#include "procgen/crud/crud_preview.h"

namespace dv::procgen::crud {
namespace {

using namespace dv::test::crud;

// A failed read is recorded as a test failure and then replaced by default options, so the caller
// goes on without dereferencing an empty result.
CrudOptions options_of(const char* json) {
  auto o = dv::json::read_text<CrudOptions>(json);
  EXPECT_TRUE(o) << json << ": " << (o ? "" : o.error());
  return o ? std::move(*o) : CrudOptions{};
}

// Returns the error of a build that must fail. An unexpected success is recorded and gives an
// empty string, so the caller's text comparison fails as well instead of reading an error that is
// not there.
std::string failure(std::vector<dv::db::ColumnDef> columns, const char* options, std::string db = "shop",
                    std::string table = "users") {
  auto p = build_crud_preview(std::move(db), std::move(table), std::move(columns), options_of(options));
  EXPECT_FALSE(p) << options;
  return p ? std::string() : p.error();
}

TEST(CrudPreview, RefusalsInTheirOrder) {
  // The backticks after varchar(10) are what must be refused: the type's text would otherwise
  // reach the generated SQL as it stands.
  const auto bad_type = std::vector{col("id", "int(11)", Key), col("x", "varchar(10) `evil`")};
  struct Case {
    std::vector<dv::db::ColumnDef> columns;
    const char* options;
    const char* text;
  };
  // Cases with two faults fix the order of the checks. The second has neither a key column nor a
  // column called nope, and the missing key is the one reported. The texts also fix what is
  // echoed: the soft-delete name comes back trimmed, " nope " as "nope", while the sqlSecurity
  // value keeps its trailing space.
  const Case cases[] = {
      {{}, "{}", "Tablo sütunları alınamadı."},
      {{col("a", "int")}, R"({"softDeleteColumn": "nope"})",
       "CRUD procedure üretmek için tabloda birincil anahtar bulunmalıdır."},
      {users(), R"({"softDeleteColumn": " nope "})", "Soft delete sütunu bulunamadı: nope"},
      {users(), R"({"rowVersionColumn": "nope"})", "Sürüm sütunu bulunamadı: nope"},
      {users(), R"({"rowVersionColumn": "id"})",
       "Sürüm sütunu birincil anahtar olmayan sayısal veya tarih/saat sütunu olmalıdır."},
      {users(), R"({"rowVersionColumn": "email"})",
       "Sürüm sütunu birincil anahtar olmayan sayısal veya tarih/saat sütunu olmalıdır."},
      // Filter entries are not trimmed.
      {users(), R"({"filterColumns": [" email"]})", "Liste filtresi için sütun bulunamadı:  email"},
      {users(), R"({"sortColumns": ["EMAIL", "x"]})", "Sıralama için sütun bulunamadı: x"},
      {bad_type, "{}", "Desteklenmeyen veya güvensiz sütun türü: varchar(10) `evil`"},
      {{col("id", "int(11)", Key), col("d", "enum('açık')")}, "{}",
       "Desteklenmeyen veya güvensiz sütun türü: enum('açık')"},
      {users(), R"({"sqlSecurity": ""})", "SQL SECURITY yalnızca INVOKER veya DEFINER olabilir: "},
      {users(), R"({"sqlSecurity": "definer "})", "SQL SECURITY yalnızca INVOKER veya DEFINER olabilir: definer "},
      {users(), R"({"sqlSecurity": "İNVOKER"})", "SQL SECURITY yalnızca INVOKER veya DEFINER olabilir: İNVOKER"},
      {users(), R"({"sqlSecurity": "DEFINER", "definer": "  "})", "DEFINER seçildiğinde definer hesabı zorunludur."},
      {users(), R"({"sqlSecurity": "definer", "definer": "a;b"})", "Güvensiz kullanıcı hesabı: a;b"},
      {users(), R"({"grantUsers": ["app", "@host"]})", "Geçersiz kullanıcı hesabı: @host"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.columns, c.options), c.text) << c.options;
  // Names of white space alone count as empty.
  EXPECT_EQ(failure(users(), "{}", " ", "users"), "Veritabanı ve tablo adı boş olamaz.");
  // Both the table name and the column list are bad here, and the name's message wins, so names
  // are checked before columns.
  EXPECT_EQ(failure({}, "{}", "shop", "\t"), "Veritabanı ve tablo adı boş olamaz.");
}

TEST(CrudPreview, OptionsReadAsAnObjectOnly) {
  struct Case {
    const char* json;
    const char* error_start;
  };
  // 4294967296 is 2^32, one more than a 32-bit unsigned chunk size can hold. It and -1 are
  // integers out of range and give "invalid value", while 1.5 is no integer at all and gives
  // "invalid type". The two null cases are members that must have a value when their key is
  // present.
  const Case cases[] = {
      {R"({"chunkSize": -1})", "invalid value"},
      {R"({"chunkSize": 1.5})", "invalid type"},
      {R"({"chunkSize": 4294967296})", "invalid value"},
      {R"({"grantUsers": null})", "invalid type: null"},
      {R"({"actorColumns": null})", "invalid type: null"},
      {R"({"filterColumns": [1]})", "invalid type"},
      {R"([null])", "invalid type"},
  };
  for (const auto& c : cases) {
    auto o = dv::json::read_text<CrudOptions>(c.json);
    ASSERT_FALSE(o) << c.json;
    // The expected text may stand anywhere in the message, so details added around it do not break
    // the test.
    EXPECT_NE(o.error().find(c.error_start), std::string::npos) << c.json << ": " << o.error();
  }
  // For these two optional members null means the same as leaving the key out, and the unknown key
  // "other" is skipped with its value.
  const auto o = options_of(R"({"softDeleteColumn": null, "chunkSize": null, "other": [1, 2]})");
  EXPECT_FALSE(o.soft_delete_column);
  EXPECT_FALSE(o.chunk_size);
}

TEST(CrudPreview, ResolvedSettings) {
  // version (Int) before row_version (Date): table order wins.
  auto versioned = std::vector{col("id", "int(11)", Key), col("version", "int(11)", 0, "0"),
                               col("row_version", "date", Null), col("data", "", Null)};
  // col() builds Raw types only, so the fourth column is turned into a Blob by hand.
  versioned[3].data_type.kind = dv::db::DataType::Kind::Blob;
  // With no options the row version and the filters come from the columns themselves, which is
  // what the next checks rely on.
  auto p = build_crud_preview("d", "t", versioned, std::nullopt);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->effective.row_version_column, "version");
  // Blob columns are no default filters.
  EXPECT_EQ(p->effective.filter_columns, (std::vector<std::string>{"version", "row_version"}));

  // A detected updated_at of a text type is no row version and no error.
  auto text_stamp = build_crud_preview("d", "t", {col("id", "int", Key), col("updated_at", "varchar(30)")}, {});
  // Detection passes over an unsuitable column, whereas naming one by option is an error, as the
  // email case in the refusals shows.
  ASSERT_TRUE(text_stamp) << text_stamp.error();
  EXPECT_FALSE(text_stamp->effective.row_version_column);

  struct Chunk {
    const char* json;
    std::uint32_t chunk;
    const char* security;
  };
  // Chunk sizes are clamped to 1..100000 and default to 1000: 0 becomes 1 and 250000 becomes
  // 100000. The security word matches in any letter case and is reported in capitals. The capital
  // of the dotless "ı" is a plain I, so "ınvoker" passes, while the dotted "İ" in the refusals is
  // a capital already and does not match.
  for (const auto& c : {Chunk{"{}", 1000, "INVOKER"}, Chunk{R"({"chunkSize": 0})", 1, "INVOKER"},
                        Chunk{R"({"chunkSize": 250000, "sqlSecurity": "Invoker"})", 100000, "INVOKER"},
                        Chunk{R"({"sqlSecurity": "ınvoker"})", 1000, "INVOKER"},
                        Chunk{R"({"sqlSecurity": "DeFiNeR", "definer": "'app'@'%'"})", 1000, "DEFINER"}}) {
    auto r = build_crud_preview("d", "users", users(), options_of(c.json));
    ASSERT_TRUE(r) << c.json << ": " << r.error();
    EXPECT_EQ(r->effective.chunk_size, c.chunk) << c.json;
    EXPECT_EQ(r->effective.sql_security, c.security) << c.json;
  }

  // Actor columns asked for on a table without any: nothing changes.
  auto plain = build_crud_preview("d", "users", users(), std::nullopt);
  auto actors = build_crud_preview("d", "users", users(), options_of(R"({"actorColumns": true})"));
  EXPECT_EQ(plain->statements, actors->statements);
  EXPECT_EQ(plain->warnings, actors->warnings);
}

TEST(CrudPreview, SchemaHashFollowsEveryColumnField) {
  const std::string base = crud_schema_hash(users());
  EXPECT_EQ(base, crud_schema_hash(users()));
  // The hash has 16 characters even for an empty column list.
  EXPECT_EQ(crud_schema_hash({}).size(), 16u);
  auto commented = users();
  commented[1].comment = "e-posta";
  EXPECT_NE(crud_schema_hash(commented), base);
  auto reordered = users();
  // Swapping email and deleted_at leaves the same set of columns, so a different hash shows that
  // order counts.
  std::swap(reordered[1], reordered[2]);
  EXPECT_NE(crud_schema_hash(reordered), base);
}

TEST(CrudPreview, NumericLikeReadsTheRawTypesBaseName) {
  struct Case {
    const char* raw;
    bool numeric;
    bool version;
  };
  // Each numeric type here also serves as a row version, and datetime and timestamp serve as one
  // without being numeric. Letter case, lengths and trailing words such as UNSIGNED make no
  // difference, but the base name must match whole: "intx" is not an int.
  const Case cases[] = {{"tinyint(1)", true, true},    {"BIGINT(20) UNSIGNED", true, true}, {"decimal(10,2)", true, true},
                        {"double precision", true, true}, {"bit(1)", true, true},          {"boolean", true, true},
                        {"datetime(6)", false, true},   {"timestamp", false, true},        {"varchar(10)", false, false},
                        {"enum('0','1')", false, false}, {"intx", false, false},           {"year(4)", false, false}};
  for (const auto& c : cases) {
    const auto t = col("x", c.raw).data_type;
    EXPECT_EQ(is_numeric_like(t), c.numeric) << c.raw;
    EXPECT_EQ(is_row_version_type(t), c.version) << c.raw;
  }
}

TEST(CrudFrame, NamesAccountsAndHeaderValues) {
  EXPECT_EQ(crud_procedure_name("orders", CrudKind::Insert), "sp_orders_insert");
  // Both names have 55 bytes and share the first 45. With "sp_" and "_insert" they come to 3 + 55
  // + 7 = 65 bytes, one over the limit of 64, so they are cut and hashed. Only the hash, taken
  // from the full name, then keeps the two procedures apart. With "_get" the sum is 62 and the
  // name stays whole.
  const std::string a(45, 'a');
  const std::string long1 = a + "0123456789", long2 = a + "9876543210";
  EXPECT_EQ(crud_procedure_name(long1, CrudKind::Insert).size(), 64u);
  EXPECT_NE(crud_procedure_name(long1, CrudKind::Insert), crud_procedure_name(long2, CrudKind::Insert));
  EXPECT_EQ(crud_procedure_name(long1, CrudKind::Get), "sp_" + long1 + "_get");
  // A cut inside a two-byte letter keeps one byte fewer.
  const std::string turkish = std::string(44, 'x') + "ş" + "0123456789";
  const std::string cut = crud_procedure_name(turkish, CrudKind::Insert);
  // The "ş" fills bytes 45 and 46, so keeping 45 bytes would split it and 44 are kept. That gives
  // 3 + 44 + 1 for the separator, 8 for the hash and 7 for "_insert": 63 bytes.
  EXPECT_EQ(cut.substr(0, 48), "sp_" + std::string(44, 'x') + "_");
  EXPECT_EQ(cut.size(), 63u);

  struct Account {
    const char* in;
    const char* out;
  };
  // An account without a host gets '%'. Quotes already around a part are taken off before it is
  // quoted again, spaces around either part are trimmed, and a quote or backslash inside is
  // doubled.
  for (const auto& c : {Account{"app@localhost", "'app'@'localhost'"}, Account{"'app'@'%'", "'app'@'%'"},
                        Account{"o'neil", "'o''neil'@'%'"}, Account{" report @ 10.0.0.% ", "'report'@'10.0.0.%'"},
                        Account{"back\\slash", "'back\\\\slash'@'%'"}}) {
    EXPECT_EQ(crud_account_literal(c.in).value(), c.out) << c.in;
  }
  // An account with "@" needs text on both sides. Quotes do not help: ''@x has an empty user once
  // they are removed.
  for (const char* bad : {"@host", "app@", "''@x"}) EXPECT_EQ(crud_account_literal(bad).error(), std::string("Geçersiz kullanıcı hesabı: ") + bad);
  for (const char* unsafe : {"", "  ", "a;b"})
    EXPECT_EQ(crud_account_literal(unsafe).error(), std::string("Güvensiz kullanıcı hesabı: ") + unsafe);

  // The separator ";", the escape sign "%" and control characters, DEL included, are written as %
  // and two hex digits. Other UTF-8 text stays readable.
  EXPECT_EQ(encode_header_value("a;b%c\nd\x7f" "é"), "a%3Bb%25c%0Ad%7Fé");
  // Because "%" is encoded too, a literal "%41" travels as "%2541" and comes back as "%41", not as
  // "A".
  EXPECT_EQ(decode_header_value(encode_header_value("x;\r\n%41")), "x;\r\n%41");
}

// One table's statements for each combination that picks the procedures.
TEST(CrudPreview, ProceduresGeneratedByColumnClasses) {
  struct Case {
    std::vector<dv::db::ColumnDef> columns;
    std::vector<std::string> kinds;
  };
  // In users() the nullable deleted_at is the column an insert may leave out, which is why the
  // _full variants appear there and not in the last case.
  const Case cases[] = {
      {users(),
       {"insert", "insert_full", "upsert", "upsert_full", "update", "patch", "get", "delete", "list", "purge_batch"}},
      // Only an auto-increment key: nothing to write or update.
      {{col("id", "int", Key | Auto)}, {"insert", "get", "delete", "list", "purge_batch"}},
      // Writable columns all required: no _full variants.
      {{col("id", "int", Key), col("a", "int")}, {"insert", "upsert", "update", "patch", "get", "delete", "list", "purge_batch"}},
  };
  for (const auto& c : cases) {
    auto p = build_crud_preview("d", "t", c.columns, std::nullopt);
    ASSERT_TRUE(p) << p.error();
    std::vector<std::string> kinds;
    // The table is called "t", so each name starts with the five characters "sp_t_". Cutting them
    // turns "sp_t_insert_full" into "insert_full".
    for (const auto& name : p->metadata.procedures) kinds.push_back(name.substr(5));
    // Comparing the vectors fixes the order of the procedures as well as their set.
    EXPECT_EQ(kinds, c.kinds);
  }
}

}  // namespace
}  // namespace dv::procgen::crud

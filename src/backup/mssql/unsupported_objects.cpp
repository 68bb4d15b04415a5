/*
 * Stops a script backup on the first database object it could not recreate. The checks sit in a
 * table of query and message templates that a single loop runs in order, one catalog query each.
 * No row means the check passed; a row becomes the refusal naming that object. A query that fails
 * also refuses the backup, since an unanswered check proves nothing about the database.
 */
#include "backup/mssql/unsupported_objects.h"

#include <array>

#include <fmt/args.h>
#include <fmt/format.h>

#include "backup/mssql/catalog_query.h"

namespace dv::backup {

namespace {

// One check. FOUND is filled from the leading columns of the query's row, so the SELECT list has
// to begin with the values the message names, in the same order.
struct UnsupportedCheck {
  const char* sql;  // {0} is [db]
  const char* found;
  std::size_t cells;  // how many cells fill FOUND
  const char* failed;
};

// The size must equal the number of entries: a larger one would leave null string pointers at the
// end for the loop to use. Because each query passes through the formatter, a literal brace in its
// SQL would have to be doubled. TOP (1) suffices, as one object is enough to refuse, and ORDER BY
// makes repeated runs name the same one.
constexpr std::array<UnsupportedCheck, 7> kChecks = {{
    {"SELECT TOP (1) s.name, o.name, o.type FROM {0}.sys.objects o JOIN {0}.sys.schemas s ON s.schema_id = "
     "o.schema_id WHERE o.type IN ('AF', 'FS', 'FT', 'PC', 'TA', 'X') AND o.is_ms_shipped = 0 ORDER BY s.name, o.name",
     "{}.{} ({}) SQL CLR/extended module nesnesi S1 tarafından desteklenmiyor.", 3,
     "MSSQL modül kapsamı kontrol edilemedi: "},
    {"SELECT TOP (1) name FROM {0}.sys.synonyms ORDER BY name",
     "Synonym `{}` S1 tarafından desteklenmiyor; eksik şema yedeğini önlemek için işlem durduruldu.", 1,
     "MSSQL synonym nesneleri kontrol edilemedi: "},
    {"SELECT TOP (1) SCHEMA_NAME(schema_id), name FROM {0}.sys.sequences ORDER BY schema_id, name",
     "Sequence {}.{} S1 tarafından desteklenmiyor; eksik şema yedeğini önlemek için işlem durduruldu.", 2,
     "MSSQL sequence nesneleri kontrol edilemedi: "},
    {"SELECT TOP (1) s.name, t.name, t.temporal_type, t.is_memory_optimized, t.is_filetable FROM {0}.sys.tables t "
     "JOIN {0}.sys.schemas s ON s.schema_id = t.schema_id WHERE t.is_ms_shipped = 0 AND (t.temporal_type <> 0 OR "
     "t.is_memory_optimized = 1 OR t.is_filetable = 1) ORDER BY s.name, t.name",
     "{}.{} temporal, memory-optimized veya FILETABLE özelliği içeriyor; S1 bu tabloyu kayıpsız yeniden oluşturamaz.",
     2, "MSSQL özel tablo özellikleri kontrol edilemedi: "},
    {"SELECT TOP (1) s.name, o.name FROM {0}.sys.objects o JOIN {0}.sys.schemas s ON s.schema_id = o.schema_id LEFT "
     "JOIN {0}.sys.sql_modules m ON m.object_id = o.object_id WHERE o.type IN ('V', 'P', 'FN', 'IF', 'TF') AND "
     "o.is_ms_shipped = 0 AND m.definition IS NULL ORDER BY s.name, o.name",
     "{}.{} şifreli veya görünür olmayan bir modül; S1 eksik yedek üretmemek için durduruldu.", 2,
     "MSSQL modül tanımları kontrol edilemedi: "},
    {"SELECT TOP (1) s.name, t.name, c.name, ty.name FROM {0}.sys.columns c JOIN {0}.sys.tables t ON t.object_id = "
     "c.object_id JOIN {0}.sys.schemas s ON s.schema_id = t.schema_id JOIN {0}.sys.types ty ON ty.user_type_id = "
     "c.user_type_id WHERE t.is_ms_shipped = 0 AND (ty.is_user_defined = 1 OR ty.is_assembly_type = 1 OR "
     "c.xml_collection_id <> 0 OR ty.name IN ('sql_variant', 'geometry', 'geography', 'hierarchyid')) ORDER BY "
     "s.name, t.name, c.column_id",
     "{}.{}.{} kolonu ({}) S1 tarafından kayıpsız desteklenmiyor.", 4, "MSSQL kolon türleri kontrol edilemedi: "},
    {"SELECT TOP (1) name FROM {0}.sys.triggers WHERE parent_class = 0 AND is_ms_shipped = 0 ORDER BY name",
     "Veritabanı düzeyindeki DDL trigger'ı `{}` S1 tarafından desteklenmiyor.", 1,
     "MSSQL veritabanı trigger'ları kontrol edilemedi: "},
}};

}  // namespace

dv::Expected<void> check_s1_unsupported_objects(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                const std::string& database) {
  const MssqlCatalog catalog{manager, handle, database};
  const std::string qdb = catalog.qualifier();
  for (const auto& check : kChecks) {
    // The template is picked at run time, so fmt cannot verify it while compiling; a malformed
    // placeholder in the table would show up only when its check runs.
    auto r = catalog.query(fmt::format(fmt::runtime(check.sql), qdb));
    if (!r) return dv::unexpected(check.failed + r.error().message());
    if (r->rows.empty()) continue;
    // A cell that is missing or not text fills in as an empty text.
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    // CELLS must cover the placeholders in FOUND, or formatting throws. It may be smaller than the
    // column count: the special-table query returns five columns, but its message uses just the
    // first two, schema and table.
    for (std::size_t i = 0; i < check.cells; ++i) {
      const std::string* t = text_at(r->rows.front(), i);
      args.push_back(t ? *t : std::string());
    }
    return dv::unexpected(fmt::vformat(check.found, args));
  }
  return {};
}

}  // namespace dv::backup

/*
 * Resolves the CRUD options against one table's columns and classifies those columns for the
 * statement builders. Names from the options are matched without regard to case and turned into
 * indexes. An explicit name that matches nothing is an error, while a missing option falls back to
 * well-known column names or to the table itself. The type tests accept both parsed kinds and raw
 * server texts. The inputs are moved into the settings only at the end, once nothing reads them
 * any more.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "db/quoting/quoting.h"
#include "db/records_json.h"
#include "procgen/crud/crud_options.h"
#include "procgen/procgen_names.h"

namespace dv::procgen::crud {

namespace {

using dv::db::ColumnDef;
using dv::db::DataType;
using Kind = dv::db::DataType::Kind;
using dv::text::ascii_iequals;

// The type word of a server type text: "int(10) unsigned" reads "int".
std::string raw_base_name(std::string_view raw) {
  // Leading blanks must go first, as the loop stops at the first character outside the word and
  // would return an empty name.
  raw = dv::text::trim(raw);
  std::string out;
  for (char c : raw) {
    const char l = dv::text::ascii_lower(c);
    if (!((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '_')) break;
    out += l;
  }
  return out;
}

// The names must be given in lower case, since the base name is lowercased and then compared
// exactly. A parsed kind is never matched here.
bool raw_is_one_of(const DataType& t, std::initializer_list<std::string_view> names) {
  if (t.kind != Kind::Raw) return false;
  const std::string base = raw_base_name(t.raw);
  return std::find(names.begin(), names.end(), base) != names.end();
}

bool is_time_like(const DataType& t) {
  return t.kind == Kind::Date || t.kind == Kind::DateTime || t.kind == Kind::Time || t.kind == Kind::Timestamp ||
         raw_is_one_of(t, {"date", "datetime", "time", "timestamp"});
}

bool name_is_any(std::string_view name, std::initializer_list<std::string_view> candidates) {
  return std::any_of(candidates.begin(), candidates.end(), [&](std::string_view c) { return ascii_iequals(name, c); });
}

std::optional<std::size_t> find_column(const std::vector<ColumnDef>& columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (ascii_iequals(columns[i].name, name)) return i;
  return std::nullopt;
}

// Table order decides, not the order of the candidates: if updated_at stands before version,
// updated_at is returned.
std::optional<std::size_t> first_named(const std::vector<ColumnDef>& columns,
                                       std::initializer_list<std::string_view> candidates) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (name_is_any(columns[i].name, candidates)) return i;
  return std::nullopt;
}

// A present, non-blank option, trimmed.
std::optional<std::string_view> given(const std::optional<std::string>& option) {
  // The view points into the option's own string, so that string must outlive it.
  if (!option || dv::text::is_blank(*option)) return std::nullopt;
  return dv::text::trim(*option);
}

// Keeps the order of the entries, which becomes the order of the filter parameters and sort cases.
// One unknown name fails the whole list, with that name put after missing_text.
dv::Expected<std::vector<std::size_t>> resolve_list(const std::vector<ColumnDef>& columns,
                                                    const std::vector<std::string>& entries,
                                                    std::string_view missing_text) {
  std::vector<std::size_t> out;
  for (const std::string& e : entries) {
    const auto i = find_column(columns, e);
    if (!i) return dv::unexpected(std::string(missing_text) + e);
    out.push_back(*i);
  }
  return out;
}

}  // namespace

// Auto-increment and generated columns get their values from the server, and invisible ones are
// kept out of the procedures' inputs.
bool is_writable(const ColumnDef& c) { return !c.auto_increment && !c.generated && !c.invisible; }
// Writable columns the server cannot fill by itself: neither NULL nor a default is there to fall
// back on.
bool is_required(const ColumnDef& c) { return is_writable(c) && !c.nullable && !c.default_value; }
bool is_updatable(const ColumnDef& c) { return is_writable(c) && !c.primary_key; }
// A raw type counts whatever its base name is, unlike in is_numeric_like, so a raw int column is
// searched as text too.
bool is_search(const ColumnDef& c) {
  return c.data_type.kind == Kind::Varchar || c.data_type.kind == Kind::Text || c.data_type.kind == Kind::Raw;
}

bool is_numeric_like(const DataType& t) {
  switch (t.kind) {
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Float:
    case Kind::Double:
    case Kind::Decimal:
    case Kind::Boolean: return true;
    case Kind::Raw:
      return raw_is_one_of(t, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint", "decimal", "numeric",
                               "float", "double", "real", "bit", "bool", "boolean"});
    default: return false;
  }
}

// Leaves a counter or a moment in time as the only kinds of version column.
bool is_row_version_type(const DataType& t) { return is_numeric_like(t) || is_time_like(t); }

bool is_actor(const CrudSettings& s, std::size_t column) {
  return std::find(s.actors.begin(), s.actors.end(), column) != s.actors.end();
}

// Narrower than is_actor: updated_by is an actor but not a creator. Outside actor mode s.actors is
// empty, so both answer false.
bool is_creator(const CrudSettings& s, std::size_t column) {
  return is_actor(s, column) && name_is_any(s.columns[column].name, {"olusturan", "created_by"});
}

// Whatever changes the columns' JSON, their order included, changes the hash.
std::string crud_schema_hash(const std::vector<ColumnDef>& columns) {
  return short_sha256_hex(dv::db::column_defs_json(columns));
}

dv::Expected<CrudSettings> resolve_crud_settings(std::string database, std::string table,
                                                 std::vector<ColumnDef> columns,
                                                 const std::optional<CrudOptions>& options) {
  if (dv::text::is_blank(database) || dv::text::is_blank(table))
    return dv::unexpected(std::string("Veritabanı ve tablo adı boş olamaz."));
  if (columns.empty()) return dv::unexpected(std::string("Tablo sütunları alınamadı."));
  CrudSettings s;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].primary_key) s.keys.push_back(i);
  if (s.keys.empty())
    return dv::unexpected(std::string("CRUD procedure üretmek için tabloda birincil anahtar bulunmalıdır."));
  // Lives to the end of the function, which the views returned by given() below rely on.
  const CrudOptions o = options.value_or(CrudOptions{});

  if (const auto name = given(o.soft_delete_column)) {
    s.soft_delete = find_column(columns, *name);
    if (!s.soft_delete) return dv::unexpected("Soft delete sütunu bulunamadı: " + std::string(*name));
  } else {
    // Finding none of these names is no error; the delete procedure then removes rows physically.
    s.soft_delete = first_named(columns, {"deleted_at", "silinme_zamani", "is_deleted"});
  }

  if (const auto name = given(o.row_version_column)) {
    s.row_version = find_column(columns, *name);
    if (!s.row_version) return dv::unexpected("Sürüm sütunu bulunamadı: " + std::string(*name));
    const ColumnDef& c = columns[*s.row_version];
    if (c.primary_key || !is_row_version_type(c.data_type))
      return dv::unexpected(
          std::string("Sürüm sütunu birincil anahtar olmayan sayısal veya tarih/saat sütunu olmalıdır."));
  } else {
    s.row_version = first_named(columns, {"row_version", "version", "updated_at"});
    // A column found by name alone is dropped quietly when unsuitable, where a requested one is an
    // error. The search does not go on: a varchar version standing before updated_at leaves the
    // table without a version column.
    if (s.row_version) {
      const ColumnDef& c = columns[*s.row_version];
      if (c.primary_key || !is_row_version_type(c.data_type)) s.row_version.reset();
    }
  }

  if (!o.filter_columns.empty()) {
    auto f = resolve_list(columns, o.filter_columns, "Liste filtresi için sütun bulunamadı: ");
    if (!f) return dv::unexpected(std::move(f).error());
    s.filters = std::move(*f);
  } else {
    // The limit of four applies only to this default; a list from the options is taken at full
    // length.
    for (std::size_t i = 0; i < columns.size() && s.filters.size() < 4; ++i)
      if (!columns[i].primary_key && columns[i].data_type.kind != Kind::Blob) s.filters.push_back(i);
  }

  if (!o.sort_columns.empty()) {
    auto f = resolve_list(columns, o.sort_columns, "Sıralama için sütun bulunamadı: ");
    if (!f) return dv::unexpected(std::move(f).error());
    s.sorts = std::move(*f);
  } else {
    // The keys are never empty here, so the list procedure has at least one sort column.
    s.sorts = s.keys;
  }

  if (given(o.error_log_table)) s.error_log_table = o.error_log_table;
  if (given(o.archive_table)) s.archive_table = o.archive_table;
  // Missing gives 1000, 0 becomes 1 and 200000 becomes 100000.
  s.chunk_size = std::clamp<std::uint32_t>(o.chunk_size.value_or(1000), 1, 100000);
  // Only "definer", in whatever case, selects DEFINER; a missing or different text reads as
  // INVOKER here. The original text is kept below for the frame to check.
  s.security_word = o.sql_security && ascii_iequals(*o.sql_security, "definer") ? "DEFINER" : "INVOKER";
  s.sql_security = o.sql_security;
  s.definer = o.definer;
  s.grant_users = o.grant_users;
  if (o.actor_columns) {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (name_is_any(columns[i].name, {"olusturan", "created_by", "updated_by", "degistiren"})) s.actors.push_back(i);
  }
  // The hash and the quoted names read columns, database and table, so they must be made before
  // the moves below empty them.
  s.schema_hash = crud_schema_hash(columns);
  s.db = dv::db::quote_identifier_by_family(dv::db::ServerFlavour::Mysql, database);
  s.tbl = dv::db::quote_identifier_by_family(dv::db::ServerFlavour::Mysql, table);
  s.database = std::move(database);
  s.table = std::move(table);
  s.columns = std::move(columns);
  return s;
}

}  // namespace dv::procgen::crud

// One source table's definition as a CREATE TABLE statement for another
// server family: portable types mapped to the target's names, defaults
// decoded by the source's rules and written again by the target's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "db/catalog_records.h"
#include "db/server_version.h"

namespace dv::export_ {

enum class CreateHead {
  IfMissing,  // creates only a missing table (Firebird: plain CREATE, the caller checks first)
  Recreate,   // Firebird: RECREATE TABLE; the others as IfMissing
};

struct TargetTableLayout {
  std::string line_ending = "\n";
  std::optional<std::string> schema;
  CreateHead head = CreateHead::IfMissing;
  // False leaves the foreign keys for foreign_key_statements, written after
  // every table's rows.
  bool foreign_keys = true;
  // Names of indexes that are not unique and are written all the same (the
  // MySQL family: a foreign key refers to their columns).
  std::vector<std::string> indexes{};
};

// Fails when a catalogue text (a raw type, a default kept as written, a
// computed column's expression, a character set) could end the statement:
// "Kaynak tanımı güvenli değil: {table}.{column}"; and when a default is an
// expression of the source's own that another family would refuse or read
// otherwise: "Varsayılan değer hedef sunucuda yazılamaz: {table}.{column}
// DEFAULT {default}".
dv::Expected<std::string> build_target_create_table(const dv::db::TableDef& def, dv::db::ServerFlavour source,
                                                    dv::db::ServerFlavour target, const TargetTableLayout& layout);

enum class DefaultRefusal {
  Unsafe,   // a text kept as written could end the statement
  Foreign,  // an expression in the source's own words, or a word the target reads otherwise
};

// The target's DEFAULT text for a column of TYPE (its type as written for
// the target): the source's text read by the source's rules (a PostgreSQL
// constant without its casts) and written by the target's.
dv::Expected<std::string, DefaultRefusal> render_column_default(std::string_view value, const dv::db::DataType& type,
                                                                dv::db::ServerFlavour source,
                                                                dv::db::ServerFlavour target);

std::string target_type_name(const dv::db::DataType& type, dv::db::ServerFlavour target);

// True when the target's table computes column C as the source does, so
// that no value is written for it.
bool keeps_computed(const dv::db::ColumnDef& c, dv::db::ServerFlavour source, dv::db::ServerFlavour target);

// "CONSTRAINT .. FOREIGN KEY (..) REFERENCES .. (..)" with the actions the
// target knows; an action outside the five is left out.
std::string foreign_key_clause(const dv::db::ForeignKeyDef& fk, dv::db::ServerFlavour target);

// One "ALTER TABLE .. ADD <foreign_key_clause>;" per foreign key.
std::vector<std::string> foreign_key_statements(const dv::db::TableDef& def, dv::db::ServerFlavour target,
                                                const std::optional<std::string>& schema);

}  // namespace dv::export_

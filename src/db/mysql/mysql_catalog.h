// Reading the server's catalog rows into the engine-neutral records. The
// mappings are plain functions of the rows, so what only some servers send
// can be tried on made-up rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/catalog_records.h"
#include "db/records.h"

namespace dv::db::mysql {

// A cell of a catalog row: non-null text (bytes are taken as they are), or
// text or null. The error names the column.
dv::Expected<std::string> mysql_row_text(const Row& row, std::size_t index);
dv::Expected<std::optional<std::string>> mysql_row_opt_text(const Row& row, std::size_t index);

// One row of information_schema.COLUMNS: name, type, nullable, key,
// default, comment, extra, generation expression, character set,
// collation.
struct MysqlColumnRow {
  std::string name;
  std::string column_type;
  std::string is_nullable;
  std::string column_key;
  std::optional<std::string> column_default;
  std::optional<std::string> column_comment;
  std::string extra;
  std::optional<std::string> generated_expression{};
  std::optional<std::string> character_set{};
  std::optional<std::string> collation{};
};
ColumnDef mysql_column_def(MysqlColumnRow row);

// The part of a collation name before its first "_" (the whole name when it
// has none).
std::string charset_of_collation(std::string_view collation);
// The table's charset: of its collation, or of the server's default
// collation when the table has none.
std::string mysql_table_charset(const std::optional<std::string>& table_collation,
                                const std::optional<std::string>& server_version);

// The definition text of a SHOW CREATE row of the lower-cased KIND
// ("procedure", "function", "trigger", "event"), tried column by column; the
// error is the reading error of the kind's own column.
dv::Expected<std::string> mysql_show_create_definition(std::string_view kind, const QueryResult& result);

}  // namespace dv::db::mysql

// Identifiers and output names of the query builder's SQL, and the block
// indentation its wrappers and routines share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/server_version.h"
#include "query_builder/query_model.h"

namespace dv::query_builder {

// The family whose quoting the dialect's names take; Oracle quotes as
// PostgreSQL.
dv::db::ServerFlavour quoting_family(QbDialect dialect);

// "schema"."name" when the schema is not blank (trimmed), else the quoted
// name alone; the name is never trimmed.
std::string qualified_qb_name(QbDialect dialect, const std::optional<std::string>& schema, std::string_view name);

// The trimmed alias, else aggregate_column, else the column text.
std::string output_column_name(const SelectColumn& column);
std::vector<std::string> output_column_names(const std::vector<SelectColumn>& columns);

// Every line of TEXT behind WIDTH blanks, joined by line feeds, none at the
// end; CR LF counts as one break and a final line feed opens no line.
std::string indent_lines(std::string_view text, std::size_t width);

}  // namespace dv::query_builder

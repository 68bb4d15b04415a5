/*
 * Slices a script's source text at the statement ends the splitter reports.
 */
#include "schema_core/ddl/statement_split.h"

#include "core/text/blank.h"

namespace dv::schema_core {

std::vector<std::string> split_sql_statements(std::string_view script, sql_script::ScriptDialect dialect) {
  std::vector<std::string> out;
  sql_script::ScriptSplitter splitter(script, dialect, dialect == sql_script::ScriptDialect::mysql);
  // `after` advances past client commands too, so their text does not leak into the next
  // statement.
  for (std::size_t after = 0; auto s = splitter.next(); after = splitter.position()) {
    if (!s->client_command) out.emplace_back(text::trim(script.substr(after, s->to - after)));
  }
  return out;
}

}  // namespace dv::schema_core

// Scripts and sentences from the results of a schema or data comparison
// that the page holds. Row texts are SQL fragments placed as given; values
// after "-- " stay inside their comment on every line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dv::sql_text {

std::string generate_diff_script(const std::vector<std::string>& missing_tables);
// Comments only, the last change first.
std::string generate_rollback_script(const std::vector<std::string>& changes);
std::string dry_run_diff(std::int64_t diff_count);
std::string generate_data_insert_script(const std::string& table, const std::vector<std::string>& rows);
std::string generate_data_update_script(const std::string& table, const std::string& pk,
                                        const std::vector<std::string>& rows);
std::string generate_data_delete_script(const std::string& table, const std::string& pk_column,
                                        const std::vector<std::string>& pk_values);
std::string data_diff_summary(std::int64_t missing, std::int64_t extra, std::int64_t changed);

}  // namespace dv::sql_text

// Which designed tables already exist among names the page lists.
#pragma once

#include <string>
#include <vector>

#include "schema_core/model/model.h"

namespace dv::schema_core {

// The designed tables, in schema order and as the schema spells them, whose
// name lower-cased (full Unicode mappings) equals an existing name lower-cased
// the same way; names compare whole, so dbo.Users does not match Users.
std::vector<std::string> existing_table_conflicts(const std::vector<std::string>& existing,
                                                  const std::vector<Table>& tables);

}  // namespace dv::schema_core

// The options of a restore, as the page sends them to start_restore.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace dv::dbpack {

struct RestoreOptions {
  bool stop_on_error = true;
  // False refuses a selected database that exists on the target; true
  // drops each selected database at its creation step, then restores it.
  bool drop_existing = false;
  // Empty: every database of the plan.
  std::vector<std::string> selected_databases;
  // Collation names of the source to those of the target.
  std::map<std::string, std::string> collation_mappings;
  bool verify = false;
};

constexpr auto json_record(dv::json::Tag<RestoreOptions>) {
  using dv::json::Default;
  using dv::json::field;
  using R = RestoreOptions;
  return dv::json::record<R>("RestoreOptions", field("stopOnError", &R::stop_on_error),
                             field("dropExisting", &R::drop_existing),
                             field("selectedDatabases", &R::selected_databases, Default),
                             field("collationMappings", &R::collation_mappings, Default),
                             field("verify", &R::verify, Default));
}

}  // namespace dv::dbpack

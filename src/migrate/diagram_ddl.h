// A diagram as one commented MySQL/MariaDB DDL script: a CREATE TABLE per
// table, then the foreign keys as ALTER TABLE statements. Builds text only.
#pragma once

#include <string>

#include "migrate/diagram_model.h"

namespace dv::migrate {

std::string generate_diagram_ddl(const DiagramModel& model);

}  // namespace dv::migrate

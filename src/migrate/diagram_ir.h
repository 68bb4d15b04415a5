// A diagram's tables as the migration intermediate form, each column's type
// read by the source type parser in the diagram's engine.
#pragma once

#include <string>
#include <vector>

#include "migrate/diagram_model.h"
#include "migrate/intermediate.h"

namespace dv::migrate {

// ENGINE is the diagram's engine lower-cased; TABLES the diagram's tables
// (the referenced tables are found there by id).
IrTable diagram_table_to_ir(const TableModel& table, const std::string& engine, const std::vector<TableModel>& tables);

}  // namespace dv::migrate

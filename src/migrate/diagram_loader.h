// A live MySQL/MariaDB database as a diagram: four catalog queries, their
// rows turned into tables, columns, keys and grid places with fresh ids.
#pragma once

#include <string>

#include "core/expected.h"
#include "db/records.h"
#include "migrate/diagram_model.h"

namespace dv::db {
class DbConnection;
struct ConnectionHandle;
}  // namespace dv::db

namespace dv::migrate {

// The rows of the four catalog queries, in their select-list order.
struct DiagramCatalogRows {
  std::vector<db::Row> tables;
  std::vector<db::Row> columns;
  std::vector<db::Row> indexes;
  std::vector<db::Row> foreign_keys;
};

// The four queries for DATABASE, in the order they run.
std::vector<std::string> diagram_catalog_queries(const std::string& database);

// The model of the rows; rows missing a name, or naming what was not
// loaded, are dropped.
DiagramModel build_diagram_model(const std::string& database, const DiagramCatalogRows& rows);

// Runs the queries one after another on the session and builds the model;
// the first query that fails gives its error text.
dv::Expected<DiagramModel> load_mysql_diagram_model(db::DbConnection& db, const db::ConnectionHandle& handle,
                                                    const std::string& database);

}  // namespace dv::migrate

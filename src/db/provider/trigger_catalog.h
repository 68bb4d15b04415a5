// The trigger explorer's catalogue on MySQL/MariaDB: the query of a
// database's triggers and its rows as the page reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "db/records.h"

namespace dv::db {

struct TriggerDetail {
  std::string name;
  std::string table;
  std::string timing;
  std::string event;
  std::int64_t action_order = 0;
  std::string definer;
  std::string created;
  std::string sql_mode;
  std::string statement;
};

constexpr auto json_record(dv::json::Tag<TriggerDetail>) {
  using dv::json::field;
  using R = TriggerDetail;
  return dv::json::record<R>("TriggerDetail", field("name", &R::name), field("table", &R::table),
                             field("timing", &R::timing), field("event", &R::event),
                             field("action_order", &R::action_order), field("definer", &R::definer),
                             field("created", &R::created), field("sql_mode", &R::sql_mode),
                             field("statement", &R::statement));
}

// The catalogue query of DATABASE, its name a MySQL literal, in the order
// the explorer lists: by table, timing, event and action order.
std::string trigger_details_sql(const std::string& database);

// One detail per row of that query; a missing or null cell is empty, an
// unreadable action order 0.
std::vector<TriggerDetail> trigger_details(const std::vector<Row>& rows);

}  // namespace dv::db

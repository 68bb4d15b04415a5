// Cursor wizard requests, one per form, option set and rewrite: their
// texts are kept as golden files and run on MariaDB over the tables
// orders (id, status, total, note), staging (id, total), logs (id, seen,
// created), audit (order_id) and the procedure log_row(id).
#pragma once

#include <vector>

namespace dv::test {

// Both members point at string literals, so a copied case owns nothing and stays valid for the
// whole run.
struct CursorCase {
  // A bare name without folder or extension. The names differ from case to case, so that no two
  // share one kept text.
  const char* file;
  // JSON in a raw literal: a \n in it reaches the JSON parser as an escape and becomes a line
  // break there. The js delimiter lets the text hold )" as in VARCHAR(20)" without ending the
  // literal.
  const char* spec;
};

// The requests are run as well as compared, so a table or column used here must exist in the
// schema named above. In each case the variables follow the select list by position, and a body
// that reads one writes it with a v_ prefix: id in the list is v_id in the SQL.
inline std::vector<CursorCase> cursor_cases() {
  return {
    {"cursor_defaults", R"js({"name": "recalc", "selectSql": "SELECT id, total FROM orders;",
      "variables": [["id", "INT"], {"name": "total", "dataType": " DECIMAL(12,2) "}],
      "bodySql": "INSERT INTO audit (order_id) VALUES (v_id);"})js"},
    {"cursor_every_option", R"js({"name": "touch_orders", "selectSql": "WITH o AS (SELECT id, status FROM orders)\nSELECT id, status FROM o;;",
      "variables": [["id", "BIGINT"], ["status", "ENUM('new','done')"]],
      "bodySql": "SET @seen = @seen + 1;\n\n  CALL log_row(v_id);  ",
      "autoTypeInference": true, "typeOfBinding": "TYPE OF orders.status", "perRowErrorIsolation": true,
      "commitEvery": 500, "progressLogging": true, "autoUpdatePk": true, "updateTable": " shop.`orders` ",
      "updatePkColumn": "`o`.`ID`", "longLockWarning": true, "chunkSize": 0})js"},
    {"for_loop_every_option", R"js({"name": "touch_orders", "selectSql": "SELECT id, status FROM orders",
      "variables": [["id", "BIGINT"], ["status", "VARCHAR(20)"]], "bodySql": "CALL log_row(v_id);",
      "typeOfBinding": "ROW TYPE OF orders", "perRowErrorIsolation": true, "commitEvery": 7, "progressLogging": true,
      "oracleForLoop": true, "autoUpdatePk": true, "updateTable": "orders", "updatePkColumn": "id",
      "notFoundHandlerProtection": true, "infiniteLoopProtection": true})js"},
    {"set_based_from_update", R"js({"name": "copy_totals", "selectSql": "SELECT id, total FROM staging",
      "variables": [["id", "INT"], ["total", "DECIMAL(12,2)"]],
      "bodySql": "UPDATE shop.orders SET total = v_total, note = 'copied' WHERE `id` = `v_id`;", "chunkSize": 250000})js"},
    {"set_based_from_delete", R"js({"name": "drop_staged", "selectSql": "SELECT id FROM staging",
      "variables": [["id", "INT"]], "bodySql": "DELETE FROM `shop`.`orders` WHERE id = v_id;"})js"},
    {"key_based_and_chunked", R"js({"name": "purge_logs", "selectSql": "SELECT id, seen FROM logs",
      "variables": [["id", "INT"], ["seen", "TINYINT"]],
      "bodySql": "DELETE FROM logs WHERE created < NOW() - INTERVAL 30 DAY;", "autoUpdatePk": true,
      "updateTable": "logs", "updatePkColumn": "id", "chunkSize": 250000, "notFoundHandlerProtection": false,
      "infiniteLoopProtection": false})js"},
  };
}

}  // namespace dv::test

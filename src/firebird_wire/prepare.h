// Statement preparation: allocate + prepare in one exchange, the description
// of the output columns, their delivered types and the row BLR.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "firebird_wire/client.h"
#include "firebird_wire/values.h"

namespace dv::firebird_wire {

enum class StatementKind : uint8_t {
  Select = 1, Insert, Update, Delete, Ddl, GetSegment, PutSegment, ExecProcedure,
  StartTrans, Commit, Rollback, SelectForUpd, SetGenerator, Savepoint,
};

enum class FreeOption : uint32_t { Close = 1, Drop = 2 };

namespace sql_type {
inline constexpr int16_t Varying = 448, Text = 452, Double = 480, Float = 482, Long = 496,
                         Short = 500, Timestamp = 510, Blob = 520, Array = 540, Time = 560,
                         Date = 570, Int64 = 580, Int128 = 32752, Boolean = 32764;
}

struct SqlVarDesc {
  int16_t type = 0;
  int16_t sub_type = 0;
  int16_t scale = 0;
  int16_t length = 0;
  bool nullable = false;
  std::string field, relation, owner;
  std::shared_ptr<const std::string> alias = std::make_shared<const std::string>();
};

struct PreparedStatement {
  uint32_t handle = 0;
  StatementKind kind = StatementKind::Select;
  uint32_t param_count = 0;
  std::vector<SqlVarDesc> columns;  // coerced
  Bytes row_blr;
  bool has_blob = false;
  // Cursor state (execute resets it, fetch reads it).
  std::deque<FbRow> rows;
  bool end_of_cursor = false;
};

inline constexpr uint8_t kDescribeItems[17] = {21, 5, 7, 8, 4, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 8};

struct PrepareInfo {
  uint32_t param_count = 0;
  StatementKind kind = StatementKind::Select;
  bool truncated = false;
};

// Parses one information buffer into COLUMNS (updated in place by sequence).
FbResult<PrepareInfo> parse_prepare_info(ByteView info, std::vector<SqlVarDesc>& columns);
FbResult<void> coerce_output_columns(std::vector<SqlVarDesc>& columns);
FbResult<Bytes> build_row_blr(const std::vector<SqlVarDesc>& columns);
Bytes build_info_sql(uint32_t statement, ByteView items);

FbResult<PreparedStatement> prepare_statement(WireClient& client, uint32_t transaction, std::string_view sql);

// Sent deferred: the reply is read by the next reader of the connection.
FbResult<void> free_statement(WireClient& client, uint32_t statement, FreeOption option);

}  // namespace dv::firebird_wire

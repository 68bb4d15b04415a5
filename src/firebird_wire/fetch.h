// op_fetch in batches and the decoding of row messages.
#pragma once

#include <cstdint>
#include <optional>

#include "firebird_wire/execute.h"

namespace dv::firebird_wire {

// FB_FETCH_BATCH: unsigned decimal, optional '+'; anything else or 0 gives 200.
uint32_t fetch_batch_size();
uint32_t parse_fetch_batch(const char* text);

// Runs a statement that answers one row rather than a cursor (EXECUTE
// PROCEDURE with output parameters, INSERT ... RETURNING): the row, if any,
// waits in ST's rows, the cursor already ended; the rows it changed.
FbResult<uint64_t> execute_returning(WireClient& client, uint32_t transaction, PreparedStatement& st,
                                     std::vector<FbValue> params);

// The next row of an executed statement, or nothing at the end of the cursor.
FbResult<std::optional<FbRow>> fetch_row_batch(WireClient& client, uint32_t transaction, PreparedStatement& st);

}  // namespace dv::firebird_wire

// op_execute with its parameter message, blobs, and the affected-row count.
#pragma once

#include <cstdint>
#include <vector>

#include "firebird_wire/prepare.h"

namespace dv::firebird_wire {

// Parameter description (BLR) and message data, blobs written on the way.
struct ParamMessage {
  Bytes blr;
  Bytes data;
};
FbResult<ParamMessage> build_param_message(WireClient& client, uint32_t transaction,
                                           std::vector<FbValue>& params);

// What an op_execute or op_execute2 of ST sends, checked and built: the
// connection and the parameter message; ST's rows are cleared and its
// end of cursor set as the op leaves it.
struct ExecuteStart {
  WireConnection* conn = nullptr;
  ParamMessage msg;
};
FbResult<ExecuteStart> start_execute(WireClient& client, uint32_t transaction, PreparedStatement& st,
                                     std::vector<FbValue>& params, bool end_of_cursor);

FbResult<uint64_t> execute_statement(WireClient& client, uint32_t transaction, PreparedStatement& st,
                                     std::vector<FbValue> params);

// Runs a prepared SET TRANSACTION outside any transaction: the handle of
// the transaction it started.
FbResult<uint32_t> execute_start_transaction(WireClient& client, const PreparedStatement& st);

// Creates a blob holding BYTES; its id.
FbResult<uint64_t> write_blob(WireClient& client, uint32_t transaction, ByteView bytes);
FbResult<FbBinary> read_blob(WireClient& client, uint32_t transaction, uint64_t blob_id);
FbResult<void> close_blob(WireClient& client, uint32_t blob);

FbResult<uint64_t> parse_affected_rows(ByteView data);
// The rows an executed statement changed, asked of the server.
FbResult<uint64_t> read_affected_rows(WireConnection& conn, const PreparedStatement& st);

// Column text through the connection's codec, or checked UTF-8.
FbResult<std::string> decode_column_text(const Charset& charset, ByteView bytes);

}  // namespace dv::firebird_wire

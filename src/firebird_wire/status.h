// The op_response reply: handle, object id, data and the status vector.
#pragma once

#include <cstdint>
#include <optional>

#include "firebird_wire/xdr.h"

namespace dv::firebird_wire {

struct WireResponse {
  uint32_t handle = 0;
  uint64_t object_id = 0;
  ByteView data;  // a view into the connection's unread bytes; copy before the next read
};

// Parses the body of an op_response (after its op code 9). A server error is
// returned as an Sql FirebirdError; a malformed vector throws WireFault.
FbResult<WireResponse> decode_status_errors(XdrReader& r);

// Text of a string argument or interpreted text: UTF-8, else "**Invalid message**".
std::string status_text(ByteView b);

bool is_valid_utf8(ByteView b);
// Why B is not UTF-8 ("invalid utf-8 sequence of 1 bytes from index 3").
std::string utf8_error_text(ByteView b);

}  // namespace dv::firebird_wire

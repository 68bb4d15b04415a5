// Op codes of the Firebird remote protocol that this client knows.
#pragma once

#include <cstdint>

namespace dv::firebird_wire {

namespace op {
inline constexpr uint32_t Connect = 1, Accept = 3, Reject = 4, Response = 9, Attach = 19,
                          Detach = 21, Transaction = 29, Commit = 30, Rollback = 31,
                          CreateBlob = 34, OpenBlob = 35, GetSegment = 36, PutSegment = 37,
                          CloseBlob = 39, CommitRetaining = 50, AllocateStatement = 62,
                          Execute = 63, Fetch = 65, FetchResponse = 66, FreeStatement = 67,
                          PrepareStatement = 68, InfoSql = 70, Dummy = 71, Execute2 = 76, SqlResponse = 78, Cancel = 91, ContAuth = 92,
                          AcceptData = 94, Crypt = 96, CondAccept = 98;
}

// Name of a known op, or nullptr when the number is not a WireOp.
const char* wire_op_name(uint32_t code);

}  // namespace dv::firebird_wire

#include "firebird_wire/cancel.h"

#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

namespace {
constexpr uint32_t kCancelRaise = 3;
}

FbResult<void> send_cancel(WireConnection& conn) {
  // Protocol 10 is a small number, the later ones carry a high flag bit.
  if (static_cast<uint32_t>(conn.version()) < static_cast<uint32_t>(ProtocolVersion::V12))
    return fb_other("the server's protocol has no cancel");
  XdrWriter w(8);
  w.u32(op::Cancel).u32(kCancelRaise);
  // Straight to the stream, which serialises sends: the connection's own
  // bookkeeping belongs to the thread that waits for the reply.
  return conn.stream().send_all(w.bytes());
}

}  // namespace dv::firebird_wire

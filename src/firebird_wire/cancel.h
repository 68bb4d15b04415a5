// op_cancel: asks the server to end what the attachment runs now. It is
// sent from another thread while the attachment's own thread waits for a
// reply, which then comes back as "operation was cancelled".
#pragma once

#include "firebird_wire/connection.h"

namespace dv::firebird_wire {

// fb_cancel_raise. The server answers nothing to it; it needs protocol 12
// (Firebird 2.5) or later.
FbResult<void> send_cancel(WireConnection& conn);

}  // namespace dv::firebird_wire

// The request type by name only, for adapter headers: their users need not
// read the shell's JSON headers just to name a handler.
#pragma once

namespace dv::shell {
struct InvokeRequest;
}  // namespace dv::shell

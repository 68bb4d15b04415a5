/*
 * Turns an operation number of the Firebird remote protocol into a readable name through one
 * switch, with no state. The names are string literals, so a result stays valid for the whole run
 * and must not be freed.
 */
#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

// The switch knows more numbers than namespace op has constants for: 40 gives "InfoDatabase" and
// 93 gives "Ping". Nothing ties the two lists together, so a constant added to the header needs
// its case added here by hand.
const char* wire_op_name(uint32_t code) {
  switch (code) {
    case 1: return "Connect";
    case 2: return "Exit";
    case 3: return "Accept";
    case 4: return "Reject";
    case 6: return "Disconnect";
    case 9: return "Response";
    case 19: return "Attach";
    case 20: return "Create";
    case 21: return "Detach";
    case 29: return "Transaction";
    case 30: return "Commit";
    case 31: return "Rollback";
    case 34: return "CreateBlob";
    case 35: return "OpenBlob";
    case 36: return "GetSegment";
    case 37: return "PutSegment";
    case 38: return "CancelBlob";
    case 39: return "CloseBlob";
    case 40: return "InfoDatabase";
    case 42: return "InfoTransaction";
    case 44: return "BatchSegments";
    case 48: return "QueEvents";
    case 49: return "CancelEvents";
    case 50: return "CommitRetaining";
    case 52: return "Event";
    case 53: return "ConnectRequest";
    case 56: return "OpenBlob2";
    case 57: return "CreateBlob2";
    case 62: return "AllocateStatement";
    case 63: return "Execute";
    case 64: return "ExecImmediate";
    case 65: return "Fetch";
    case 66: return "FetchResponse";
    case 67: return "FreeStatement";
    case 68: return "PrepareStatement";
    case 70: return "InfoSql";
    case 71: return "Dummy";
    case 76: return "Execute2";
    case 78: return "SqlResponse";
    case 81: return "DropDatabase";
    case 82: return "ServiceAttach";
    case 83: return "ServiceDetach";
    case 84: return "ServiceInfo";
    case 85: return "ServiceStart";
    case 86: return "RollbackRetaining";
    case 89: return "Partial";
    case 90: return "TrustedAuth";
    case 91: return "Cancel";
    case 92: return "ContAuth";
    case 93: return "Ping";
    case 94: return "AcceptData";
    case 95: return "AbortAuxConnection";
    case 96: return "Crypt";
    case 97: return "CryptKeyCallback";
    case 98: return "CondAccept";
    // Numbers in the gaps, such as 5 or 69, end up here as well as those above 98, so the result
    // has to be tested for null before it is used as text.
    default: return nullptr;
  }
}

}  // namespace dv::firebird_wire

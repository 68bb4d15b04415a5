/*
 * Turns the body of a server response into either its handle, object id and data or one
 * FirebirdError. The status vector is a list of tagged items ended by 0: codes append message
 * templates, and the arguments after a code are rendered into the text gathered so far. Strings
 * from the server pass a UTF-8 check first, and the same check supplies the wording for invalid
 * text elsewhere.
 */
#include "firebird_wire/status.h"

#include "firebird_wire/messages.h"

namespace dv::firebird_wire {

namespace {
constexpr uint32_t kSqlCodeStatus = 335544436;  // "SQL error code = @1"
constexpr uint32_t kAttachmentShutdown = 335544856;  // "connection shutdown"
constexpr uint32_t kDatabaseShutdown = 335544528;    // "database @1 shutdown"
constexpr uint32_t kConnectionLost = 335544741;      // "connection lost to database"
}

namespace {

// Position of the first bad sequence: its index, the bytes it spans (0 when
// the text ends inside it), or npos for valid text.
struct Utf8Fault {
  size_t index = std::string::npos;
  size_t length = 0;
};

Utf8Fault check_utf8(ByteView b) {
  size_t i = 0, n = b.size();
  while (i < n) {
    uint8_t c = b[i];
    if (c < 0x80) { ++i; continue; }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return {i, 1};
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      // The fault spans the bytes that were good before this one: E2 82 28 gives length 2, and
      // decoding would resume at 28.
      if ((b[i + k] & 0xC0) != 0x80) return {i, k};
      cp = cp << 6 | (b[i + k] & 0x3F);
    }
    if (k < len) return {i, 0};
    // Well-formed bits can still be invalid: overlong forms (C0 80 decodes to 0, which fits one
    // byte), surrogates, and values above 10FFFF. These count as a fault of one byte.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return {i, 1};
    i += len;
  }
  return {};
}

}  // namespace

bool is_valid_utf8(ByteView b) { return check_utf8(b).index == std::string::npos; }

std::string utf8_error_text(ByteView b) {
  Utf8Fault f = check_utf8(b);
  if (f.index == std::string::npos) return {};
  if (f.length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(f.index);
  return "invalid utf-8 sequence of " + std::to_string(f.length) + " bytes from index " + std::to_string(f.index);
}

std::string status_text(ByteView b) {
  if (!is_valid_utf8(b)) return "**Invalid message**";
  return std::string(as_text(b));
}

FbResult<WireResponse> decode_status_errors(XdrReader& r) {
  WireResponse resp;
  resp.handle = r.u32();
  resp.object_id = r.u64();
  resp.data = r.opaque();

  std::string message;
  unsigned arg = 0;
  uint32_t status = 0;
  int32_t sql_code = -1;
  bool ends_attachment = false;
  for (;;) {
    uint32_t item = r.u32();
    switch (item) {
      case 0: goto done;
      case 1: {
        uint32_t code = r.u32();
        status = 0;
        // A zero code adds no text and leaves the argument count alone; a real one restarts the
        // count, as placeholders are numbered per template.
        if (code != 0) {
          message += fb_message_template(code);
          arg = 0;
          status = code;
          // Once set it stays set, since a shutdown code may be followed by others that only add
          // detail.
          ends_attachment = ends_attachment || code == kAttachmentShutdown || code == kDatabaseShutdown ||
                            code == kConnectionLost;
        }
        break;
      }
      case 2: {
        std::string text = status_text(r.opaque());
        render_fb_message(message, ++arg, text);
        break;
      }
      case 4: {
        int32_t v = int32_t(r.u32());
        // The number counts as the SQL code only directly under that status: code 335544436 with
        // argument -104 gives sql_code -104. Without one it stays -1.
        if (status == kSqlCodeStatus) sql_code = v;
        render_fb_message(message, ++arg, std::to_string(v));
        break;
      }
      case 5: message += status_text(r.opaque()); break;
      // Items 18 and 19 add nothing to the message, but their values must be read or the next item
      // would start in the wrong place.
      case 18: r.u32(); break;
      case 19: r.opaque(); break;
      // An unknown item has no known length, so it cannot be skipped and parsing has to stop.
      default: throw_other("Invalid / Unknown status vector item: " + std::to_string(item));
    }
  }
done:
  if (!message.empty() && message.back() == '\n') message.pop_back();
  // No text means success, even if the vector held items.
  if (message.empty()) return resp;
  auto error = FirebirdError::sql(std::move(message), sql_code);
  error.ends_attachment = ends_attachment;
  return fb_fail(std::move(error));
}

}  // namespace dv::firebird_wire

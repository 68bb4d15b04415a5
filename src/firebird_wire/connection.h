// One connection of the wire client: its stream, the negotiated protocol, the
// bytes received and not yet consumed, and the replies still owed to requests
// sent deferred.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "firebird_wire/charset.h"
#include "firebird_wire/socket.h"
#include "firebird_wire/srp.h"
#include "firebird_wire/status.h"
#include "firebird_wire/xdr.h"

namespace dv::firebird_wire {

enum class ProtocolVersion : uint32_t {
  V10 = 10,
  V11 = 0xFFFF800B,
  V12 = 0xFFFF800C,
  V13 = 0xFFFF800D,
};

enum class FetchStatus { RowsFollow, NoRows, EndOfCursor };

class WireConnection {
 public:
  WireConnection(WireStream stream, ProtocolVersion version);

  WireStream& stream() { return stream_; }
  ProtocolVersion version() const { return version_; }
  void set_version(ProtocolVersion v) { version_ = v; }

  std::array<uint8_t, 32> client_secret{};
  std::optional<PendingAuth> pending_auth;
  Charset charset;
  uint32_t deferred_replies = 0;

  // Set after a failure that leaves the stream out of step (an I/O error, a
  // closed stream, a reply that could not be framed); every later request
  // is refused instead of reading a stale reply.
  bool broken() const { return broken_; }
  void mark_broken() { broken_ = true; }
  FbResult<void> check_usable() const;

  FbResult<void> send(ByteView packet);
  FbResult<void> send(const XdrWriter& w) { return send(ByteView(w.bytes())); }

  // Runs PARSE over the unread bytes until it stops asking for more bytes.
  // PARSE returns FbResult<T> for a reply read whole (server errors included)
  // and throws WireFault for a reply that cannot be framed. A server error in
  // a deferred reply met on the way is returned in place of the result, after
  // the expected reply has been consumed (unless KEEP_DEFERRED, where the
  // caller collects it with take_deferred_error()).
  template <class T, class F>
  FbResult<T> read_reply(F&& parse, bool keep_deferred = false);

  // Reply op code: skips op_dummy and consumes the replies of deferred requests.
  uint32_t read_reply_op(XdrReader& r);
  // Next op_response (any other op is a rejection).
  FbResult<WireResponse> read_response();
  // Header of one packet of a reply to op_fetch.
  FetchStatus read_fetch_status(XdrReader& r);

  std::optional<FirebirdError> take_deferred_error();

  // Sends op_crypt for Arc4 and switches the stream to RC4 with KEY.
  FbResult<void> enable_wire_crypt(std::span<const uint8_t> key);

  size_t unread_size() const { return unread_.size() - pos_; }

 private:
  FbResult<void> receive_more();

  WireStream stream_;
  ProtocolVersion version_;
  Bytes unread_;
  size_t pos_ = 0;
  bool broken_ = false;
  std::optional<FirebirdError> deferred_error_;
};

template <class T, class F>
FbResult<T> WireConnection::read_reply(F&& parse, bool keep_deferred) {
  if (auto u = check_usable(); !u) return fb_fail(u.error());
  for (;;) {
    const uint32_t deferred = deferred_replies;
    deferred_error_.reset();
    XdrReader r(unread_.data() + pos_, unread_.size() - pos_);
    try {
      FbResult<T> result = parse(r);
      pos_ += r.consumed();
      if (!keep_deferred && deferred_error_) {
        FirebirdError e = std::move(*deferred_error_);
        deferred_error_.reset();
        if (e.ends_attachment) broken_ = true;
        return fb_fail(std::move(e));
      }
      if (!result && result.error().ends_attachment) broken_ = true;
      return result;
    } catch (WireFault& f) {
      if (f.error.is_missing_bytes()) {
        deferred_replies = deferred;
        if (auto more = receive_more(); !more) return fb_fail(more.error());
        continue;
      }
      pos_ += r.consumed();
      // A server error read whole leaves the stream in step; anything else does not.
      if (f.error.kind != FirebirdError::Kind::Sql || f.error.ends_attachment) broken_ = true;
      return fb_fail(std::move(f.error));
    }
  }
}

}  // namespace dv::firebird_wire

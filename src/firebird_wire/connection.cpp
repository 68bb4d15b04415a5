/*
 * Carries requests and replies over one stream and keeps the two in step. Received bytes collect
 * in unread_, and read_reply() parses them from pos_, calling receive_more() and parsing again
 * while a reply is incomplete. Replies owed to deferred requests arrive first, so read_reply_op()
 * takes them off before it returns the op code the caller waits for. An I/O failure sets broken_,
 * after which check_usable() refuses further requests.
 */
#include "firebird_wire/connection.h"

#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

namespace {
constexpr size_t kReceiveBuffer = 65536;
}

WireConnection::WireConnection(WireStream stream, ProtocolVersion version)
    : stream_(std::move(stream)), version_(version) {
  unread_.reserve(kReceiveBuffer * 2);
}

FbResult<void> WireConnection::check_usable() const {
  if (broken_ || !stream_.is_open()) return fb_other(kConnectionBroken);
  return {};
}

FbResult<void> WireConnection::send(ByteView packet) {
  if (auto u = check_usable(); !u) return u;
  auto r = stream_.send_all(packet);
  // A half-written request cannot be taken back.
  if (!r) broken_ = true;
  return r;
}

FbResult<void> WireConnection::receive_more() {
  if (pos_ > 0) {
    // Dropping the consumed bytes moves the rest to the front, so views into the buffer do not
    // survive this call.
    unread_.erase(unread_.begin(), unread_.begin() + std::ptrdiff_t(pos_));
    pos_ = 0;
  }
  size_t old = unread_.size();
  unread_.resize(old + kReceiveBuffer);
  auto got = stream_.recv(unread_.data() + old, kReceiveBuffer);
  unread_.resize(old + (got ? *got : 0));
  if (!got) {
    broken_ = true;
    return fb_fail(got.error());
  }
  if (*got == 0) {
    broken_ = true;
    return fb_other(kClosedByServer);
  }
  return {};
}

uint32_t WireConnection::read_reply_op(XdrReader& r) {
  uint32_t code;
  do code = r.u32();
  while (code == op::Dummy);
  while (deferred_replies > 0) {
    if (code != op::Response) throw_fault(connection_rejected(code));
    // When bytes run short, read_reply() restores this counter before parsing again, so no reply
    // is counted twice.
    --deferred_replies;
    auto resp = decode_status_errors(r);
    // Keep the first error; the expected reply is still read below.
    if (!resp && !deferred_error_) deferred_error_ = std::move(resp).error();
    do code = r.u32();
    while (code == op::Dummy);
  }
  return code;
}

FbResult<WireResponse> WireConnection::read_response() {
  return read_reply<WireResponse>([this](XdrReader& r) -> FbResult<WireResponse> {
    uint32_t code = read_reply_op(r);
    if (code != op::Response) throw_fault(connection_rejected(code));
    return decode_status_errors(r);
  });
}

FetchStatus WireConnection::read_fetch_status(XdrReader& r) {
  uint32_t code = read_reply_op(r);
  if (code == op::FetchResponse) {
    // The header is only peeked at: when rows follow, its eight bytes stay unread for the caller,
    // while the other two outcomes skip them.
    r.need(8);
    uint32_t status = r.peek_u32(0), count = r.peek_u32(4);
    if (status == 100) {
      r.skip(8);
      return FetchStatus::EndOfCursor;
    }
    if (count == 0) {
      r.skip(8);
      return FetchStatus::NoRows;
    }
    return FetchStatus::RowsFollow;
  }
  if (code == op::Response) {
    auto resp = decode_status_errors(r);
    // A server error ends the reply whole: report it without breaking the stream.
    if (!resp) throw WireFault{std::move(resp).error()};
  }
  throw_other("unexpected op_code in fetch (op " + std::to_string(code) + ")");
}

std::optional<FirebirdError> WireConnection::take_deferred_error() {
  // Moving from an optional leaves it engaged, so the reset is what clears the error.
  auto e = std::move(deferred_error_);
  deferred_error_.reset();
  return e;
}

FbResult<void> WireConnection::enable_wire_crypt(std::span<const uint8_t> key) {
  XdrWriter w(32);
  w.u32(op::Crypt).opaque("Arc4").opaque("Symmetric");
  if (auto s = send(w); !s) return s;
  // The request must leave in plain form and its reply is read enciphered, so the switch belongs
  // exactly between the two.
  stream_.encipher(key);
  auto r = read_response();
  if (!r) return fb_fail(r.error());
  return {};
}

}  // namespace dv::firebird_wire

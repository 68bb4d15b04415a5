/*
 * Starts and ends transactions, each with one request and one reply on the client's connection.
 * The options become a parameter block sent with the database handle, and the reply's handle is
 * what transaction_op later takes to commit or roll back. Replies to earlier deferred requests may
 * still be waiting on the connection, so starting one also has to deal with their errors.
 */
#include "firebird_wire/transaction.h"

#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

Bytes build_tpb(const TransactionOptions& o) {
  using T = TransactionOptions;
  // The default options give 3, 15, 9, 6, 18.
  Bytes b{3};
  switch (o.isolation) {
    case T::Isolation::Concurrency: b.push_back(2); break;
    case T::Isolation::Consistency: b.push_back(1); break;
    // Both read-committed kinds share this byte; the 17 or 18 appended at the end tells them
    // apart.
    default: b.push_back(15); break;
  }
  b.push_back(o.access == T::Access::Write ? 9 : 8);
  b.push_back(o.lock == T::LockResolution::NoWait ? 7 : 6);
  if (o.lock == T::LockResolution::WaitWithTimeout) {
    b.push_back(21);
    b.push_back(4);
    // Four bytes, lowest first, matching the length 4 before them: 300 s becomes 44, 1, 0, 0. For
    // the other lock modes lock_timeout_s is ignored.
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(o.lock_timeout_s >> (8 * k)));
  }
  if (o.isolation == T::Isolation::ReadCommittedRecordVersion) b.push_back(17);
  if (o.isolation == T::Isolation::ReadCommittedNoRecordVersion) b.push_back(18);
  return b;
}

FbResult<uint32_t> start_transaction(WireClient& client, const TransactionOptions& options) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  WireConnection& conn = **c;
  Bytes tpb = build_tpb(options);
  XdrWriter w(32);
  w.u32(op::Transaction).u32(client.database_handle).opaque(ByteView(tpb));
  if (auto s = conn.send(w); !s) return fb_fail(s.error());
  auto r = conn.read_reply<WireResponse>(
      [&](XdrReader& x) -> FbResult<WireResponse> {
        uint32_t code = conn.read_reply_op(x);
        if (code != op::Response) throw_fault(connection_rejected(code));
        return decode_status_errors(x);
      },
      /*keep_deferred=*/true);
  // Taken even when the reply failed, so the error does not linger for a later call. It came first
  // on the connection and is therefore the one reported.
  auto deferred = conn.take_deferred_error();
  if (!r) return fb_fail(deferred ? std::move(*deferred) : r.error());
  if (deferred) {
    // The transaction did start: do not leave it open behind the error.
    (void)transaction_op(client, r->handle, TransactionEnd::Rollback);
    return fb_fail(std::move(*deferred));
  }
  return r->handle;
}

FbResult<void> transaction_op(WireClient& client, uint32_t transaction, TransactionEnd end) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  WireConnection& conn = **c;
  // CommitRetaining commits the work but leaves the transaction open, so its handle stays usable;
  // after the other two it must not be used again.
  const uint32_t code = end == TransactionEnd::Commit            ? op::Commit
                        : end == TransactionEnd::CommitRetaining ? op::CommitRetaining
                                                                 : op::Rollback;
  XdrWriter w(8);
  w.u32(code).u32(transaction);
  if (auto s = conn.send(w); !s) return s;
  auto r = conn.read_response();
  if (!r) return fb_fail(r.error());
  return {};
}

}  // namespace dv::firebird_wire

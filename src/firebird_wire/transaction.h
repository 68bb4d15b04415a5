// op_transaction with its parameter block, and the ways to end one.
#pragma once

#include <cstdint>

#include "firebird_wire/client.h"

namespace dv::firebird_wire {

struct TransactionOptions {
  enum class LockResolution { Wait, WaitWithTimeout, NoWait };
  enum class Access { Read, Write };
  enum class Isolation { Concurrency, Consistency, ReadCommittedRecordVersion, ReadCommittedNoRecordVersion };
  LockResolution lock = LockResolution::Wait;
  uint32_t lock_timeout_s = 0;
  Access access = Access::Write;
  Isolation isolation = Isolation::ReadCommittedNoRecordVersion;
};

// Index order is the wire client's: 0 commit, 1 commit retaining, 2 rollback.
enum class TransactionEnd { Commit = 0, CommitRetaining = 1, Rollback = 2 };

Bytes build_tpb(const TransactionOptions& o);

FbResult<uint32_t> start_transaction(WireClient& client, const TransactionOptions& options = {});
FbResult<void> transaction_op(WireClient& client, uint32_t transaction, TransactionEnd end);

}  // namespace dv::firebird_wire

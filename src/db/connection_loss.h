// A held connection that can tell the server ended it, beside
// LeasedConnection: a query tab then lets it go and opens another at its
// next run.
#pragma once

#include <optional>

#include "db/error.h"
#include "db/traits.h"

namespace dv::db {

class ConnectionLoss {
 public:
  virtual ~ConnectionLoss() = default;
  // Whether the server ended the connection (killed it, timed it out, went
  // away, or the route to it broke): known once a statement failed for it.
  // Once it is, in_transaction() answers as the connection stood before.
  virtual bool lost() = 0;
  // The loss in this connection's words when the server has ended it,
  // looked for without a round trip where the engine can (what the server
  // sent unasked, the end of its stream); nothing when it seems to stand.
  // Once found, lost() says so.
  virtual std::optional<DbError> hung_up() { return std::nullopt; }
};

// C's lost() where it tells; false elsewhere.
inline bool connection_lost(LeasedConnection& c) {
  auto* loss = dynamic_cast<ConnectionLoss*>(&c);
  return loss && loss->lost();
}

}  // namespace dv::db

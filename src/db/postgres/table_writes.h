// Writing a table's changes (a grid's edits, a job's batch) on one
// PostgreSQL connection in one transaction: a run of inserts as one COPY
// where the table takes it as it would the INSERTs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/postgres/pg_connection.h"
#include "db/traits.h"

namespace dv::db::postgres {

// The bytea columns of a table COPY fits, none where it does not.
using PgCopyTarget = std::optional<std::set<std::string>>;
// The answers of the tables a call writes, by quoted table: a call asks for
// its own, a job's batches keep theirs for the job.
using PgCopyTargets = std::map<std::string, PgCopyTarget>;

// Every set on C in one transaction, asking whether COPY fits a table only
// where KNOWN has no answer yet; the rows each set wrote. Without COMMIT the
// transaction is left open after the writes for the caller to end; a
// failure has rolled it back, and REFUSED (when given) then holds the
// position in its set of the change whose own statement the server refused,
// where one was.
DbResult<std::vector<std::uint64_t>> pg_write_change_sets(PgConnection& c, const std::vector<DataChangeSet>& sets,
                                                          PgCopyTargets& known, bool commit,
                                                          std::optional<std::size_t>* refused = nullptr);

}  // namespace dv::db::postgres

// Answers the SQL Server engine expects of a server: the version probe, and
// sp_executesql's token streams around a statement's own tokens.
#pragma once

#include <vector>

#include "peers/mssql/tds_peer.h"

namespace dv::test::tds {

inline Reply version_reply() {
  return Reply().columns({nvarchar("", 512)}).row({nvarchar_v("Microsoft SQL Server 2022 (peer)")}).done(1);
}

// The answer sp_executesql gives around a statement's own tokens.
inline Reply& end_proc(Reply& r) { return r.return_status(0).done_proc(0, 0); }

// sp_executesql's answer of one result set.
inline Reply result_set(const std::vector<Column>& cols, const std::vector<std::vector<Bytes>>& rows) {
  Reply r;
  r.columns(cols);
  for (const auto& row : rows) r.row(row);
  r.done_in_proc(rows.size());
  return end_proc(r);
}

// sp_executesql's answer of a statement that changed COUNT rows.
inline Reply changed(std::uint64_t count) {
  Reply r;
  r.done_in_proc(count);
  return end_proc(r);
}

}  // namespace dv::test::tds

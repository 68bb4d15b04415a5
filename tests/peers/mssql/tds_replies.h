// Answers the SQL Server engine expects of a server: the version probe, and
// sp_executesql's token streams around a statement's own tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// The file a "BACKUP DATABASE ... TO DISK = N'...'" statement names, its
// doubled quotes undone; nothing for any other text. A peer playing the
// server writes its backup there.
inline std::optional<std::string> backup_disk_path(std::string_view sql) {
  if (sql.rfind("BACKUP DATABASE ", 0) != 0) return std::nullopt;
  const auto at = sql.find(" TO DISK = N'");
  if (at == std::string_view::npos) return std::nullopt;
  std::string path;
  for (std::size_t i = at + 13; i < sql.size(); ++i) {
    if (sql[i] != '\'') {
      path += sql[i];
    } else if (i + 1 < sql.size() && sql[i + 1] == '\'') {
      path += '\'';
      ++i;
    } else {
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace dv::test::tds

// A job's batch of inserts sent by LOAD DATA LOCAL from the batch's own
// buffer. A connection answers the server's request for a local file only
// while it runs such a statement, only with that buffer, and only for the
// name the statement gave; every other request is refused.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <mysql.h>

#include "db/catalog_records.h"
#include "db/mysql/mysql_connection.h"
#include "db/server_version.h"

namespace dv::db::mysql {

// Set on every connection as it opens: no local file is ever read.
void mysql_refuse_local_files(MYSQL* m);

// While alive, the server's request for NAME is served BUFFER; a request
// for any other name is refused.
class MysqlLocalBuffer {
 public:
  MysqlLocalBuffer(MysqlConnection& c, std::string name, std::string_view buffer);
  ~MysqlLocalBuffer();
  MysqlLocalBuffer(const MysqlLocalBuffer&) = delete;
  MysqlLocalBuffer& operator=(const MysqlLocalBuffer&) = delete;

  struct Served {
    std::string name;
    std::string_view buffer;
  };

 private:
  MysqlConnection& c_;
  Served served_;
};

// The columns of DATABASE.TABLE whose text form loads as a bound value
// writes: numbers, texts, dates and times (not bits, bytes, spatial or
// JSON values).
std::set<std::string> mysql_loadable_columns(MysqlConnection& c, const std::string& database,
                                             const std::string& table);

enum class LoadOutcome {
  loaded,      // every row, without a warning
  unsuitable,  // nothing sent: a change no insert, rows of other columns, a byte value
  refused,     // not every row went in cleanly: the transaction is the caller's to roll back
  failed,      // the statement failed (a server refusing local files fails them all): as refused
};

// Loads CHANGES, all inserts of the same columns, into DATABASE.TABLE on C
// inside the transaction open there, adding the rows to WRITTEN.
LoadOutcome mysql_load_rows(MysqlConnection& c, ServerFlavour family, const std::string& database,
                            const std::string& table, std::span<const DataChange> changes,
                            const std::set<std::string>& loadable, std::uint64_t& written);

}  // namespace dv::db::mysql

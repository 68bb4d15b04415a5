// How MySQL/MariaDB result columns are named and their values converted.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <mysql.h>

#include "db/records.h"

namespace dv::db {

// The column's type name as the page shows it ("INT UNSIGNED", "VARCHAR", ...).
std::string mysql_type_name(const MYSQL_FIELD& field);

// Bound output buffers for one result set of a prepared statement; after
// each fetch, cell(i) converts column i of the current row.
class MysqlRowReader {
 public:
  // Binds the statement's result; false when the client refused the binding.
  bool bind(MYSQL_STMT* stmt, MYSQL_RES* metadata);

  std::size_t column_count() const { return columns_.size(); }
  std::vector<ColumnMeta> column_metas() const;
  // Never fails: a value no reading accepts is Null.
  CellValue cell(MYSQL_STMT* stmt, std::size_t index);

 private:
  enum class Reading { Null, Int, Bool, UInt, Year, Float, Double, Decimal, DateTime, Date, Time, Bit, Text, Bytes };
  struct Column {
    std::string name;
    std::string type_name;
    Reading reading = Reading::Null;
    unsigned bit_width = 0;
    enum_field_types type = MYSQL_TYPE_NULL;
    // Filled by the client on every fetch.
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
    union {
      std::int64_t i64;
      double f64;
      float f32;
      MYSQL_TIME time;
    } fixed{};
    std::vector<char> buffer;  // variable-length values
  };

  std::string take_bytes(MYSQL_STMT* stmt, std::size_t index, Column& c);

  std::vector<Column> columns_;
  std::vector<MYSQL_BIND> binds_;
};

// The text forms of date and time values: "%Y-%m-%d %H:%M:%S" with the
// fraction when it is not zero (3 digits for whole milliseconds, else 6).
std::string format_mysql_datetime(const MYSQL_TIME& t);
std::string format_mysql_date(const MYSQL_TIME& t);
// Signed, and hours beyond 23 kept as they are ("-01:00:00", "838:59:59").
std::string format_mysql_time(const MYSQL_TIME& t);

bool is_valid_utf8(const char* data, std::size_t size);

}  // namespace dv::db

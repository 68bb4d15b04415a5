// A CSV file read as records of text fields: options checked, the file
// decoded as it streams (a byte-order mark wins over the named encoding), the
// delimiter detected when none is given, then one record at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding/decoder.h"
#include "core/expected.h"
#include "import/csv/csv_grammar.h"
#include "import/csv/csv_options.h"

namespace dv::import {

using CsvRecord = std::vector<std::string>;

struct CsvHeader {
  std::vector<std::string> headers;
  std::vector<CsvRecord> pending;  // data records read while finding the header
};

// Where the reader's bytes come from: a file, or anything a test feeds.
class CsvByteSource {
 public:
  virtual ~CsvByteSource() = default;
  // Up to SIZE bytes into BUF; 0 at the end; fails with an errno value.
  virtual dv::Expected<std::size_t, int> read(char* buf, std::size_t size) = 0;
};

// A record holding more text than this is refused: a file without line
// ends (a sparse or binary file) must not become one record in memory.
inline constexpr std::size_t kMaxCsvRecordBytes = std::size_t{64} << 20;

class CsvReader {
 public:
  static constexpr std::size_t kChunkBytes = 65536;

  CsvReader(std::unique_ptr<CsvByteSource> source, const dv::encoding::Encoding& encoding, char32_t quote);

  char32_t delimiter() const { return delimiter_; }
  // The file's line, from 1, on which the last record read begins.
  std::uint64_t record_line() const { return state_.record_line; }

  // The grammar's character source.
  std::int32_t take() {
    if (pos_ < queue_.size()) {
      const auto b = static_cast<unsigned char>(queue_[pos_]);
      if (b < 0x80) {
        ++pos_;
        return b;
      }
      return take_multibyte();
    }
    return refill() ? take() : (error_.empty() ? csv_detail::kEndOfInput : csv_detail::kReadFailed);
  }

 private:
  friend dv::Expected<std::unique_ptr<CsvReader>> open_csv_stream(std::unique_ptr<CsvByteSource> source,
                                                                   const CsvImportOptions& options,
                                                                   std::size_t max_record_bytes);
  friend dv::Expected<std::optional<CsvRecord>> read_csv_record(CsvReader& reader);
  friend dv::Expected<bool> csv_record_follows(CsvReader& reader);

  std::int32_t take_multibyte();
  bool refill();
  dv::Expected<void> detect_delimiter();

  std::unique_ptr<CsvByteSource> source_;
  std::unique_ptr<char[]> bytes_;
  dv::encoding::Decoder decoder_;
  std::string queue_;  // decoded text not yet taken, from pos_
  std::size_t pos_ = 0;
  bool end_of_input_ = false;
  std::string error_;
  char32_t delimiter_ = U',';
  char32_t quote_;
  std::size_t max_record_bytes_ = kMaxCsvRecordBytes;
  csv_detail::GrammarState state_;
};

// Opens the file at PATH. Fails with a Turkish text: an option of more than
// one character, a file that cannot be opened (a relative path or anything
// but a regular file among them), an unknown encoding label, a read error
// during delimiter detection (in that order).
dv::Expected<std::unique_ptr<CsvReader>> open_csv_reader(const std::string& path, const CsvImportOptions& options);

// The same over any byte source (the file already open). A smaller record
// limit lets a test reach it without building 64 MiB.
dv::Expected<std::unique_ptr<CsvReader>> open_csv_stream(std::unique_ptr<CsvByteSource> source,
                                                         const CsvImportOptions& options,
                                                         std::size_t max_record_bytes = kMaxCsvRecordBytes);

// Without headers the names are col1, col2, ... and the first record stays
// data (pending).
dv::Expected<CsvHeader> read_csv_header(CsvReader& reader, bool has_headers);

// The next record, or none at the end of the data; a record of more than
// the reader's limit (kMaxCsvRecordBytes) fails.
dv::Expected<std::optional<CsvRecord>> read_csv_record(CsvReader& reader);

// Whether another record follows, read only as far as it takes to tell.
// The reader yields no record after it.
dv::Expected<bool> csv_record_follows(CsvReader& reader);

// Absent for an absent or empty text, the one character of a one-character
// text; a longer text fails with "{label} tek karakter olmalı".
dv::Expected<std::optional<char32_t>> single_char_option(const std::optional<std::string>& text,
                                                         std::string_view label);

}  // namespace dv::import

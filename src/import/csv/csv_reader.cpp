/*
 * Streams a CSV source as records: bytes are read in chunks, decoded to UTF-8 into a queue, and
 * handed to the record grammar one character at a time. Opening checks the options, finds the
 * encoding and settles the delimiter, which may read ahead and put the text back. The header, if
 * wanted, must be taken before the other records, as it is simply the first one. Read errors and
 * an oversized record are kept in the reader, so later reads report them again.
 */
#include "import/csv/csv_reader.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "core/encoding/encoding.h"
#include "core/text/unicode.h"
#include "import/csv/csv_detect.h"
#include "platform/folders/user_file.h"
#include "platform/folders/user_folders.h"

namespace dv::import {
namespace {

// Owns the descriptor and closes it on destruction; copying is deleted because two copies would
// close the same number twice.
class FileSource final : public CsvByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  dv::Expected<std::size_t, int> read(char* buf, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buf, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      // A signal interrupted the call before any data arrived, which is no failure, so the read is
      // repeated.
      if (errno == EINTR) continue;
      return dv::unexpected(errno);
    }
  }

 private:
  int fd_;
};

}  // namespace

CsvReader::CsvReader(std::unique_ptr<CsvByteSource> source, const dv::encoding::Encoding& encoding, char32_t quote)
    : source_(std::move(source)), bytes_(new char[kChunkBytes]), decoder_(encoding), quote_(quote) {}

std::int32_t CsvReader::take_multibyte() {
  // The decoder writes well-formed UTF-8 only.
  return dv::text::next_code_point(queue_, pos_);
}

// Called once the queue is used up; true means there is at least one more byte of text. It loops
// because a chunk can decode to nothing, for example when it holds just the first part of a
// character. False means the end or an error, and take() tells them apart by error_.
bool CsvReader::refill() {
  while (pos_ >= queue_.size()) {
    if (end_of_input_ || !error_.empty()) return false;
    queue_.clear();
    pos_ = 0;
    auto n = source_->read(bytes_.get(), kChunkBytes);
    if (!n && n.error() != EPIPE) {
      error_ = "Dosya okunamadı: " + dv::folders::system_error_text(n.error());
      return false;
    }
    if (n && *n > 0) {
      decoder_.decode(std::string_view(bytes_.get(), *n), false, queue_);
    } else {
      // The end, or a pipe whose writer has gone.
      end_of_input_ = true;
      // The closing decode may still add text for an unfinished character, so the loop tests the
      // queue once more before the end is reported.
      decoder_.decode({}, true, queue_);
    }
  }
  return true;
}

// Reads ahead through take() without going through the grammar, so state_ is untouched and line
// numbers still start at 1. The limit counts characters, not bytes, and a shorter file is used
// whole.
dv::Expected<void> CsvReader::detect_delimiter() {
  std::string taken;
  std::size_t count = 0;
  while (count < csv_detail::kDetectChars) {
    const std::int32_t c = take();
    if (c == csv_detail::kReadFailed) return dv::unexpected(error_);
    if (c == csv_detail::kEndOfInput) break;
    csv_detail::append_char(taken, c);
    ++count;
  }
  delimiter_ = csv_detail::detect_delimiter_in(taken, quote_);
  // Everything taken goes back in front, so reading starts at the first character.
  taken.append(queue_, pos_);
  // The queue now holds the sample followed by the decoded text that was not yet taken. If the
  // source has already ended, end_of_input_ stays set and the queue is simply drained.
  queue_ = std::move(taken);
  pos_ = 0;
  return {};
}

dv::Expected<std::optional<char32_t>> single_char_option(const std::optional<std::string>& text,
                                                         std::string_view label) {
  if (!text || text->empty()) return std::optional<char32_t>();
  std::size_t at = 0;
  const std::int32_t c = dv::text::next_code_point(*text, at);
  // One character means one code point, however many bytes it has: a real tab passes, while a
  // backslash followed by t is two and fails.
  if (c < 0 || at != text->size()) return dv::unexpected(std::string(label) + " tek karakter olmalı");
  return std::optional<char32_t>(static_cast<char32_t>(c));
}

namespace {

struct CheckedOptions {
  char32_t quote;
  std::optional<char32_t> delimiter;
};

// The quote is checked first, so its error is the one reported when both options are wrong.
dv::Expected<CheckedOptions> check_options(const CsvImportOptions& options) {
  auto quote = single_char_option(options.quote, "Saran karakter");
  if (!quote) return dv::unexpected(std::move(quote).error());
  auto delimiter = single_char_option(options.delimiter, "Ayırıcı");
  if (!delimiter) return dv::unexpected(std::move(delimiter).error());
  return CheckedOptions{quote->value_or(U'"'), *delimiter};
}

dv::Expected<std::unique_ptr<CsvReader>> open_checked(std::unique_ptr<CsvByteSource> source,
                                                      const CsvImportOptions& options,
                                                      const CheckedOptions& checked) {
  // Only an absent encoding becomes utf-8; an empty one is looked up as it stands, unlike an empty
  // quote or delimiter, which counts as absent.
  const std::string label = options.encoding.value_or("utf-8");
  const dv::encoding::Encoding* encoding = dv::encoding::find_encoding(label);
  if (!encoding) return dv::unexpected("Bilinmeyen kodlama: " + label);
  auto reader = std::make_unique<CsvReader>(std::move(source), *encoding, checked.quote);
  return reader;
}

}  // namespace

// Takes ownership of the source, so it is destroyed on each failure path too. With a delimiter
// given nothing is read yet; otherwise detection reads from the source, and a read error already
// fails the opening.
dv::Expected<std::unique_ptr<CsvReader>> open_csv_stream(std::unique_ptr<CsvByteSource> source,
                                                         const CsvImportOptions& options,
                                                         std::size_t max_record_bytes) {
  auto checked = check_options(options);
  if (!checked) return dv::unexpected(std::move(checked).error());
  auto reader = open_checked(std::move(source), options, *checked);
  if (!reader) return reader;
  (*reader)->max_record_bytes_ = max_record_bytes;
  if (checked->delimiter) {
    (*reader)->delimiter_ = *checked->delimiter;
  } else if (auto detected = (*reader)->detect_delimiter(); !detected) {
    return dv::unexpected(std::move(detected).error());
  }
  return reader;
}

dv::Expected<std::unique_ptr<CsvReader>> open_csv_reader(const std::string& path, const CsvImportOptions& options) {
  // Checked here as well as in open_csv_stream, so that a bad option is reported before the file
  // is touched.
  auto checked = check_options(options);
  if (!checked) return dv::unexpected(std::move(checked).error());
  auto file = dv::folders::open_user_file(path);
  if (!file) return dv::unexpected("Dosya açılamadı (" + path + "): " + file.error());
  return open_csv_stream(std::make_unique<FileSource>(file->release()), options);
}

dv::Expected<std::optional<CsvRecord>> read_csv_record(CsvReader& reader) {
  // A record over the limit leaves both set. Without this test the grammar would see a finished
  // state and report a normal end on the next call.
  if (reader.state_.finished && !reader.error_.empty()) return dv::unexpected(reader.error_);
  CsvRecord record;
  switch (csv_detail::read_record_from(reader, reader.state_, static_cast<std::int32_t>(reader.delimiter_),
                                       static_cast<std::int32_t>(reader.quote_), record, reader.max_record_bytes_)) {
    case csv_detail::RecordStep::Record: return std::optional<CsvRecord>(std::move(record));
    case csv_detail::RecordStep::NoRecord: return std::optional<CsvRecord>();
    case csv_detail::RecordStep::TooLong:
      // Nothing after it can be read as records.
      reader.state_.finished = true;
      // The shift turns bytes into whole MiB: 67108864 gives 64.
      reader.error_ =
          "Dosya okunamadı: bir kayıt " + std::to_string(reader.max_record_bytes_ >> 20) + " MiB sınırını aşıyor";
      break;
    // The text is already in error_, put there by refill() when the read failed.
    case csv_detail::RecordStep::Failed: break;
  }
  return dv::unexpected(reader.error_);
}

dv::Expected<bool> csv_record_follows(CsvReader& reader) {
  if (reader.state_.finished && !reader.error_.empty()) return dv::unexpected(reader.error_);
  CsvRecord unused;
  // In probe mode the grammar stops at the first character or delimiter of a record, so no size
  // limit is needed.
  switch (csv_detail::read_record_from(reader, reader.state_, static_cast<std::int32_t>(reader.delimiter_),
                                       static_cast<std::int32_t>(reader.quote_), unused, SIZE_MAX, true)) {
    // The probe has consumed the start of that record, and reading on would return a damaged one.
    // Marking the reader finished makes later reads report the end, and a second call here answers
    // false.
    case csv_detail::RecordStep::Record: reader.state_.finished = true; return true;
    case csv_detail::RecordStep::NoRecord: return false;
    case csv_detail::RecordStep::TooLong:
    case csv_detail::RecordStep::Failed: break;
  }
  return dv::unexpected(reader.error_);
}

dv::Expected<CsvHeader> read_csv_header(CsvReader& reader, bool has_headers) {
  auto first = read_csv_record(reader);
  if (!first) return dv::unexpected(std::move(first).error());
  CsvHeader header;
  // Data without a record gives no names and no pending rows, which is not an error.
  if (!*first) return header;
  if (has_headers) {
    header.headers = std::move(**first);
    return header;
  }
  // The first record's width sets the number of names: three fields give col1, col2 and col3. This
  // must run before the record is moved into pending.
  for (std::size_t i = 1; i <= (*first)->size(); ++i) header.headers.push_back("col" + std::to_string(i));
  header.pending.push_back(std::move(**first));
  return header;
}

}  // namespace dv::import

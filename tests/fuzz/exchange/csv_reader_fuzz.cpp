// Any bytes, under each delimiter, quote and a few encodings, read in chunks
// of random sizes give the records of the one-chunk read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "unit/import/csv/csv_source.h"

namespace {

// The header row goes first in the result, then the records that came with it, then the rest in
// reading order, so comparing two results also compares how the header was found.
std::vector<dv::import::CsvRecord> read_all(const std::string& bytes, const dv::import::CsvImportOptions& o,
                                            std::vector<std::size_t> sizes) {
  auto reader = dv::import::open_csv_stream(std::make_unique<dv::test::MemorySource>(bytes, std::move(sizes)), o);
  if (!reader) __builtin_trap();  // valid options, bytes that never fail
  auto header = dv::import::read_csv_header(**reader, o.has_headers);
  if (!header) __builtin_trap();
  std::vector<dv::import::CsvRecord> out = header->pending;
  out.insert(out.begin(), header->headers);
  for (;;) {
    auto r = dv::import::read_csv_record(**reader);
    if (!r) __builtin_trap();
    if (!*r) return out;
    for (const auto& f : **r)
      if (!dv::text::is_valid_utf8(f)) __builtin_trap();
    out.push_back(std::move(**r));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const char* delimiters[] = {nullptr, ",", ";", "\t", "|", "ı"};
  static const char* quotes[] = {nullptr, "'", "\"", "ğ"};
  static const char* encodings[] = {"utf-8", "utf-16le", "windows-1254", "gb18030", "shift_jis", "iso-2022-jp"};
  dv::import::CsvImportOptions o;
  // A null entry leaves the option at its default. One byte picks both: 8 gives delimiter 8 % 6 =
  // 2, the semicolon, and quote 8 / 6 = 1, the apostrophe.
  if (const char* d = delimiters[data[0] % 6]) o.delimiter = d;
  if (const char* q = quotes[(data[0] / 6) % 4]) o.quote = q;
  o.encoding = encodings[data[1] % 6];
  o.has_headers = (data[1] & 0x80) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto whole = read_all(bytes, o, {});
  std::vector<std::size_t> sizes;
  // A size is never zero: 1 to 13 from the input's own bytes, or 1 + i where the input is too
  // short. With no text at all they are 1, 2, up to 8.
  for (std::size_t i = 0; i < 8; ++i) sizes.push_back(1 + (size > i + 2 ? data[2 + i] % 13 : i));
  if (read_all(bytes, o, sizes) != whole) __builtin_trap();
  return 0;
}

// dv_bench_csv read FILE: every record of a CSV file (comma, UTF-8); prints
// the record count. dv_bench_csv decode LABEL FILE: the file decoded in 64 KiB
// chunks to standard output. dv_bench_csv encode LABEL FILE: the UTF-8 file
// encoded whole (as save_export_file does) to standard output.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/encoding/decoder.h"
#include "core/encoding/encoder.h"
#include "core/encoding/encoding.h"
#include "import/csv/csv_reader.h"

namespace {

// Adding up the field sizes makes the loop visit each field and gives a second figure to check
// against: a record of a and bc counts as 1 record and 3 field bytes.
int read_csv(const char* path) {
  dv::import::CsvImportOptions o;
  o.delimiter = ",";
  auto reader = dv::import::open_csv_reader(path, o);
  if (!reader) return std::fprintf(stderr, "%s\n", reader.error().c_str()), 1;
  std::size_t records = 0, bytes = 0;
  for (;;) {
    // There are three outcomes: an error, an empty optional at the end of the file, or a record.
    auto r = dv::import::read_csv_record(**reader);
    if (!r) return std::fprintf(stderr, "%s\n", r.error().c_str()), 1;
    if (!*r) break;
    ++records;
    for (const auto& f : **r) bytes += f.size();
  }
  std::printf("%zu records, %zu field bytes\n", records, bytes);
  return 0;
}

// One decoder serves the whole file, because a character may be split between two chunks.
int decode(const char* label, const char* path) {
  const dv::encoding::Encoding* e = dv::encoding::find_encoding(label);
  std::FILE* f = std::fopen(path, "rb");
  // An unknown label and a file that can't be opened both end in exit code 1, without a message.
  if (!e || !f) return 1;
  dv::encoding::Decoder d(*e);
  std::string chunk(65536, '\0'), out;
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
    out.clear();
    // The empty read at the end still goes to the decoder, with the last-chunk flag set, so that
    // it can deal with an unfinished character. A file of 100000 bytes takes three calls: 65536,
    // 34464 and 0 bytes.
    d.decode(std::string_view(chunk.data(), n), n == 0, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (n == 0) break;
  }
  std::fclose(f);
  return 0;
}

int encode(const char* label, const char* path) {
  const dv::encoding::Encoding* e = dv::encoding::find_encoding(label);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!e || !in) return 1;
  // The file was opened at its end, so tellg gives its size; the seek back must come before the
  // read.
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto bytes = dv::encoding::encode_text(*e, text);
  // The text is encoded before anything is written, so a failure leaves standard output empty.
  if (!bytes) return std::fprintf(stderr, "not encodable in %s\n", label), 1;
  std::fwrite(bytes->data(), 1, bytes->size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return read_csv(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return decode(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "encode") == 0) return encode(argv[2], argv[3]);
  std::fprintf(stderr, "usage: dv_bench_csv read FILE | decode LABEL FILE | encode LABEL FILE\n");
  return 2;
}

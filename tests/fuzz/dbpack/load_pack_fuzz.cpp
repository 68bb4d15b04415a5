// Any file is refused with a message or inspected; an inspected pack's
// listed members are checked and its statement members cut into pieces as
// a restore reads them, never past their declared sizes. The same bytes as
// a JSON member's text go through each record reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entry.h"

#include "core/json/reader.h"
#include "dbpack/pack_load.h"
#include "dbpack/pack_verify.h"
#include "dbpack/restore_options.h"
#include "dbpack/statement_pieces.h"

namespace {

template <class T>
void read_as(std::string_view text) {
  auto r = dv::json::read_text<T>(text);
  if (!r && r.error().empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_as<dv::dbpack::PackManifest>(bytes);
  read_as<dv::dbpack::RestorePlan>(bytes);
  read_as<dv::dbpack::ServerInfo>(bytes);
  read_as<dv::dbpack::RestoreOptions>(bytes);

  const int fd = memfd_create("pack", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto opened = dv::dbpack::open_pack(path, dv::dbpack::PlanRule::Tolerant);
  ::close(fd);
  if (!opened) {
    if (opened.error().empty()) __builtin_trap();
    return 0;
  }
  (void)dv::dbpack::verify_pack_members(opened->archive, opened->inspection.manifest, {});
  for (const auto& step : opened->inspection.plan.steps) {
    if (!step.file) continue;
    const auto declared = opened->archive.declared_size(*step.file);
    std::uint64_t seen = 0;
    dv::dbpack::StatementPieces pieces([&](std::string_view piece) -> dv::Expected<void> {
      if (piece.size() > declared.value_or(0)) __builtin_trap();
      (void)dv::dbpack::runnable_piece(piece);
      return {};
    });
    auto read = opened->archive.stream(*step.file, [&](std::string_view chunk) {
      seen += chunk.size();
      if (seen > declared.value_or(0)) __builtin_trap();
      return pieces.feed(chunk);
    });
    if (read) (void)pieces.finish();
  }
  return 0;
}

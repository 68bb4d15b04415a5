#include "dbpack/pack_verify.h"

#include <set>

#include "backup/digest.h"

namespace dv::dbpack {

namespace {

bool member_matches(const PackArchive& archive, const PackFileEntry& entry) {
  const auto declared = archive.declared_size(entry.path);
  if (!declared || *declared != entry.size) return false;
  dv::backup::Sha256 digest;
  std::uint64_t read = 0;
  auto streamed = archive.stream(entry.path, [&](std::string_view bytes) -> dv::Expected<void> {
    read += bytes.size();
    digest.update(bytes);
    return {};
  });
  return streamed && read == entry.size && digest.hex() == entry.sha256;
}

}  // namespace

dv::Expected<void> verify_pack_members(const PackArchive& archive, const PackManifest& manifest,
                                       const std::vector<std::string>& run) {
  std::set<std::string, std::less<>> listed;
  for (const auto& f : manifest.files) {
    if (!member_matches(archive, f)) return dv::unexpected("Checksum uyuşmazlığı: " + f.path);
    listed.insert(f.path);
  }
  for (const auto& path : run)
    if (!listed.contains(path)) return dv::unexpected("Checksum uyuşmazlığı: " + path);
  return {};
}

}  // namespace dv::dbpack

// The restore's check of a pack before any step runs: nothing of it is
// executed unless it was read whole and found as the manifest records it.
#pragma once

#include <string>
#include <vector>

#include "core/expected.h"
#include "dbpack/pack_archive.h"
#include "dbpack/pack_records.h"

namespace dv::dbpack {

// Every member the manifest lists is present, reads through its CRC to the
// size both the archive and the manifest declare, and has the listed
// SHA-256; every path of RUN (the members the restore will execute) is
// listed. Else "Checksum uyuşmazlığı: {}" with the first path that fails.
dv::Expected<void> verify_pack_members(const PackArchive& archive, const PackManifest& manifest,
                                       const std::vector<std::string>& run);

}  // namespace dv::dbpack

// Reading a pack's three JSON members: what the page is shown before a
// restore, and the restore's own first stage.
#pragma once

#include <cstdint>
#include <string>

#include "core/expected.h"
#include "dbpack/pack_archive.h"
#include "dbpack/pack_records.h"

namespace dv::dbpack {

struct PackInspection {
  PackManifest manifest;
  ServerInfo server_info;
  RestorePlan plan;
  std::uint64_t file_count = 0;
  std::uint64_t total_size_bytes = 0;
};

constexpr auto json_record(dv::json::Tag<PackInspection>) {
  using dv::json::field;
  using P = PackInspection;
  return dv::json::record<P>("PackInspection", field("manifest", &P::manifest),
                             field("serverInfo", &P::server_info), field("plan", &P::plan),
                             field("fileCount", &P::file_count), field("totalSizeBytes", &P::total_size_bytes));
}

// What a restore must find in "restore_plan.json": the page's inspection
// takes a missing or unreadable plan as one without steps, a restore refuses
// it ("restore_plan.json okunamadı: {}", "restore_plan.json ayrıştırılamadı: {}").
enum class PlanRule { Tolerant, Required };

struct OpenedPack {
  PackArchive archive;
  PackInspection inspection;
};

// The archive kept open with its records read: "Paket dosyası açılamadı: {}",
// "Geçersiz .dbpack ZIP arşivi: {}", "manifest.json okunamadı: {}",
// "manifest.json ayrıştırılamadı: {}". A missing or invalid
// "server_info.json" gives the manifest's source.
dv::Expected<OpenedPack> open_pack(const std::string& path, PlanRule plan_rule);

// The inspection of the pack at PATH, the archive closed again.
dv::Expected<PackInspection> load_pack(const std::string& path);

}  // namespace dv::dbpack

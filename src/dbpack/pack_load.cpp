/*
 * Opens a pack and reads its JSON records into one inspection. The manifest must be present and
 * valid, the server record is optional, and the plan is judged by the caller's rule. open_pack
 * hands back the archive still open for further reads, while load_pack keeps only the records and
 * lets the archive close.
 */
#include "dbpack/pack_load.h"

#include "core/json/reader.h"

namespace dv::dbpack {

dv::Expected<OpenedPack> open_pack(const std::string& path, PlanRule plan_rule) {
  auto archive = PackArchive::open(path);
  if (!archive) return dv::unexpected(std::move(archive).error());
  PackInspection out;
  out.file_count = archive->entry_count();
  out.total_size_bytes = archive->file_size();

  auto manifest_text = archive->read_text("manifest.json");
  if (!manifest_text) return dv::unexpected("manifest.json okunamadı: " + manifest_text.error());
  auto manifest = dv::json::read_text<PackManifest>(*manifest_text);
  if (!manifest) return dv::unexpected("manifest.json ayrıştırılamadı: " + manifest.error());
  out.manifest = std::move(*manifest);

  // The manifest's source is set first and replaced only if server_info.json both reads and
  // parses.
  out.server_info = out.manifest.source;
  if (auto text = archive->read_text("server_info.json"))
    if (auto info = dv::json::read_text<ServerInfo>(*text)) out.server_info = std::move(*info);

  auto plan_text = archive->read_text("restore_plan.json");
  // Under Tolerant, either failure leaves out.plan as constructed; under Required, each has its
  // own text.
  if (plan_text) {
    auto plan = dv::json::read_text<RestorePlan>(*plan_text);
    if (plan) out.plan = std::move(*plan);
    else if (plan_rule == PlanRule::Required) return dv::unexpected("restore_plan.json ayrıştırılamadı: " + plan.error());
  } else if (plan_rule == PlanRule::Required) {
    return dv::unexpected("restore_plan.json okunamadı: " + plan_text.error());
  }
  return OpenedPack{std::move(*archive), std::move(out)};
}

dv::Expected<PackInspection> load_pack(const std::string& path) {
  auto opened = open_pack(path, PlanRule::Tolerant);
  if (!opened) return dv::unexpected(std::move(opened).error());
  return std::move(opened->inspection);
}

}  // namespace dv::dbpack

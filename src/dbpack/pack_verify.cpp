#include "dbpack/pack_verify.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <set>
#include <thread>

#include "backup/digest.h"

namespace dv::dbpack {

namespace {

// Inflating and digesting are the whole cost: members are checked on this
// many threads at most, each with its own reader of the one open file.
constexpr unsigned kMostCheckers = 8;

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

// The index of the first listed member that fails, if any. Members are taken
// largest first; one listed after a failure already found is passed over,
// every one before it is checked.
std::optional<std::size_t> first_failing(const PackArchive& archive, const std::vector<PackFileEntry>& files) {
  if (files.empty()) return std::nullopt;
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> failed{files.size()};
  const auto check = [&](const PackArchive& reader) {
    for (std::size_t k = next++; k < order.size(); k = next++) {
      const std::size_t i = order[k];
      if (i > failed.load() || member_matches(reader, files[i])) continue;
      for (std::size_t seen = failed.load(); i < seen && !failed.compare_exchange_weak(seen, i);) {
      }
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min<std::size_t>(std::min(cores, kMostCheckers), files.size()) - 1;
  std::vector<PackArchive> readers;
  for (std::size_t k = 0; k < helpers; ++k)
    if (auto r = archive.reader()) readers.push_back(std::move(*r));
  {
    std::vector<std::jthread> threads;
    for (const auto& r : readers) threads.emplace_back([&] { check(r); });
    check(archive);
  }
  if (failed.load() == files.size()) return std::nullopt;
  return failed.load();
}

}  // namespace

dv::Expected<void> verify_pack_members(const PackArchive& archive, const PackManifest& manifest,
                                       const std::vector<std::string>& run) {
  if (auto bad = first_failing(archive, manifest.files))
    return dv::unexpected("Checksum uyuşmazlığı: " + manifest.files[*bad].path);
  std::set<std::string, std::less<>> listed;
  for (const auto& f : manifest.files) listed.insert(f.path);
  for (const auto& path : run)
    if (!listed.contains(path)) return dv::unexpected("Checksum uyuşmazlığı: " + path);
  return {};
}

}  // namespace dv::dbpack

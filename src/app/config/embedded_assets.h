// The page's files compiled into the program, Brotli-compressed, behind a
// perfect hash table laid out at build time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app_context.h"

namespace dv::app {

struct EmbeddedAssetBody {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

struct EmbeddedAssetEntry {
  std::string_view key;
  std::uint32_t body = 0;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAssetEntry> entries;
  // Keys with equal content share one body.
  std::span<const EmbeddedAssetBody> bodies;
  // Bucket of a key: asset_key_hash(0, key) % seeds.size(); its slot:
  // asset_key_hash(seeds[bucket], key) % slots.size(); -1 marks a free slot.
  std::span<const std::uint32_t> seeds;
  std::span<const std::int32_t> slots;
  // Source expressions ('sha256-...') of inline scripts in the pages.
  std::span<const std::string_view> script_hashes;
};

// The table generated from the page's build (dv_app_assets).
const EmbeddedAssetTable& embedded_asset_table();

// The file's bytes, decoded into a new buffer; nothing for a path that is not
// a key byte for byte, or whose body does not decode completely.
std::optional<std::string> get_embedded_asset(const EmbeddedAssetTable& table, std::string_view path);

// The shell's view of a table.
std::shared_ptr<const dv::shell::AssetProvider> make_asset_provider(const EmbeddedAssetTable& table);

}  // namespace dv::app

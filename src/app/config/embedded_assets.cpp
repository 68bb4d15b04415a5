/*
 * Looks up a page file by its path in the generated hash table and unpacks its Brotli body into a
 * fresh string. The shell comes here through TableProvider, which passes each request to
 * get_embedded_asset(); nothing unpacked is kept, so asking twice decodes twice.
 */
#include "app/config/embedded_assets.h"

#include <brotli/decode.h>

#include "app/config/asset_hash.h"

namespace dv::app {
namespace {

const EmbeddedAssetEntry* find_entry(const EmbeddedAssetTable& table, std::string_view path) {
  // With either span empty, a remainder below would divide by zero.
  if (table.seeds.empty() || table.slots.empty()) return nullptr;
  auto bucket = asset_key_hash(0, path) % table.seeds.size();
  auto slot = asset_key_hash(table.seeds[bucket], path) % table.slots.size();
  auto index = table.slots[slot];
  if (index < 0 || static_cast<std::size_t>(index) >= table.entries.size()) return nullptr;
  const auto& entry = table.entries[static_cast<std::size_t>(index)];
  // A path that is no key still hashes to some slot, perhaps a taken one, so comparing the key
  // itself decides.
  return entry.key == path ? &entry : nullptr;
}

class TableProvider final : public dv::shell::AssetProvider {
 public:
  explicit TableProvider(const EmbeddedAssetTable& table) : table_(table) {}
  std::optional<std::string> get(std::string_view path) const override {
    return get_embedded_asset(table_, path);
  }

 private:
  // Not a copy: a temporary table passed to make_asset_provider() would leave this dangling.
  const EmbeddedAssetTable& table_;
};

}  // namespace

std::optional<std::string> get_embedded_asset(const EmbeddedAssetTable& table, std::string_view path) {
  const auto* entry = find_entry(table, path);
  if (!entry || entry->body >= table.bodies.size()) return std::nullopt;
  const auto& body = table.bodies[entry->body];

  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(body.size);
  const std::uint8_t* next_in = body.data;
  std::size_t avail_in = body.size;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // Given no output room, the decoder keeps the bytes in its own buffer and hands them over
    // through BrotliDecoderTakeOutput(). The loop goes on while more output is reported, and ends
    // on success, an error or input that ran out.
    std::size_t avail_out = 0;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, nullptr, nullptr);
    std::size_t chunk = 0;
    const std::uint8_t* produced = BrotliDecoderTakeOutput(state, &chunk);
    if (chunk) out.append(reinterpret_cast<const char*>(produced), chunk);
    while (BrotliDecoderHasMoreOutput(state)) {
      produced = BrotliDecoderTakeOutput(state, &chunk);
      out.append(reinterpret_cast<const char*>(produced), chunk);
    }
  }
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT: the body ended before the stream did.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::shared_ptr<const dv::shell::AssetProvider> make_asset_provider(const EmbeddedAssetTable& table) {
  return std::make_shared<TableProvider>(table);
}

}  // namespace dv::app

// The hash behind the embedded asset table's perfect hashing; shared by the
// build tool that lays out the table and the lookup at run time.
#pragma once

#include <cstdint>
#include <string_view>

namespace dv::app {

constexpr std::uint64_t asset_key_hash(std::uint32_t seed, std::string_view key) {
  std::uint64_t h = 14695981039346656037ull ^ (std::uint64_t(seed) * 0x9E3779B97F4A7C15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

}  // namespace dv::app

// RC4 (ARCFOUR), the cipher of the Arc4 wire-encryption plugin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dv::firebird_wire {

class Arc4 {
 public:
  Arc4() = default;
  explicit Arc4(std::span<const uint8_t> key);
  // OUT may equal IN; the keystream runs on across calls.
  void apply(const uint8_t* in, uint8_t* out, size_t n);

 private:
  uint8_t s_[256] = {};
  uint8_t i_ = 0, j_ = 0;
};

}  // namespace dv::firebird_wire

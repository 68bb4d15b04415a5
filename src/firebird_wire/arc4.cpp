/*
 * Generates the RC4 keystream and XORs it over a buffer; the constructor schedules the key, which
 * must not be empty, and apply() saves both indexes so that the next call continues the stream.
 */
#include "firebird_wire/arc4.h"

#include <utility>

namespace dv::firebird_wire {

Arc4::Arc4(std::span<const uint8_t> key) {
  for (int n = 0; n < 256; ++n) s_[n] = uint8_t(n);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = uint8_t(j + s_[i] + key[size_t(i) % key.size()]);
    std::swap(s_[i], s_[j]);
  }
}

void Arc4::apply(const uint8_t* in, uint8_t* out, size_t n) {
  uint8_t i = i_, j = j_;
  for (size_t k = 0; k < n; ++k) {
    i = uint8_t(i + 1);
    j = uint8_t(j + s_[i]);
    std::swap(s_[i], s_[j]);
    out[k] = in[k] ^ s_[uint8_t(s_[i] + s_[j])];
  }
  i_ = i;
  j_ = j;
}

}  // namespace dv::firebird_wire

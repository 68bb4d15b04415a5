// The per-process invoke key that every request of the page must present.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dv::shell {

// Z85 (ZeroMQ RFC 32); the input length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// 16 random bytes from the operating system, Z85-encoded: 20 characters.
// Aborts when the system cannot give randomness: a guessable key is worse.
std::string draw_invoke_key();

// Percent-encodes everything but RFC 3986 unreserved characters.
std::string percent_encode(std::string_view text);

// Compares in time that does not depend on where the texts differ.
bool same_key(std::string_view expected, std::string_view given);

}  // namespace dv::shell

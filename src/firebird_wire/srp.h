// SRP-6a as the Firebird Srp and Srp256 plugins compute it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "firebird_wire/wire_error.h"

namespace dv::firebird_wire {

enum class AuthPluginKind { Srp256, Srp };

const char* plugin_name(AuthPluginKind k);

struct SrpServerData {
  std::vector<uint8_t> salt;
  std::vector<uint8_t> public_key;  // B, decoded from hex
};

struct PendingAuth {
  AuthPluginKind kind;
  SrpServerData data;
  std::vector<uint8_t> keys;
};

using SrpSecret = std::array<uint8_t, 32>;

struct SrpProof {
  std::vector<uint8_t> m;  // 20 bytes (Srp) or 32 (Srp256)
  std::array<uint8_t, 20> session_key;
};

// Minimal big-endian bytes of A = g^a mod N.
std::vector<uint8_t> srp_public_key(const SrpSecret& a);

FbResult<SrpProof> srp_client_proof(AuthPluginKind kind, const SrpSecret& a,
                                    const std::vector<uint8_t>& public_a, std::string_view login,
                                    std::string_view password, const SrpServerData& server);

// 32 bytes from the operating system's secure generator.
SrpSecret srp_random_secret();

std::string to_hex(const std::vector<uint8_t>& b);

}  // namespace dv::firebird_wire

// Stable pseudonyms: HMAC-SHA-256 under a random per-user secret, so nobody
// without the secret can map short values (identity numbers) back by trying
// them all. The same input and salt give the same pseudonym for one user.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "platform/protect/secret_protection.h"

namespace dv::masking {

using PseudonymSecret = std::array<unsigned char, 32>;

// The secret kept in FILE (mode 0600) protected by KEY, made on first use.
dv::Expected<PseudonymSecret> load_pseudonym_secret(const std::filesystem::path& file,
                                                    const dv::protect::SecretKey& key);

// "FAKE_" and the first 8 bytes of the HMAC of input, FF, salt, FF in
// lower-case hexadecimal without leading zeros.
std::string pseudonym(const PseudonymSecret& secret, std::string_view input, std::string_view salt);

// The current user's secret (in the data folder) applied to INPUT and SALT.
dv::Expected<std::string> consistent_fake(const std::string& input, const std::string& salt);

}  // namespace dv::masking

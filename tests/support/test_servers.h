// Access to the real servers that scripts/test-servers started.
#pragma once

#include <optional>
#include <string>

namespace dv::test {

// Value of KEY in build/test-servers.env, or nothing.
std::optional<std::string> server_env(const std::string& key);

// Value of KEY; when it is missing the calling test is skipped, or fails when
// CI=true (in CI a missing server is a failure, never a skip).
// Use as: auto port = DV_REQUIRE_SERVER("DV_MARIADB_PORT");
std::string require_server_value(const std::string& key, bool* missing);

}  // namespace dv::test

#define DV_REQUIRE_SERVER(key)                                              \
  ([&]() {                                                                  \
    bool dv_missing_ = false;                                               \
    auto dv_v_ = ::dv::test::require_server_value(key, &dv_missing_);       \
    return std::make_pair(dv_v_, dv_missing_);                              \
  }())

// Inside a TEST body: binds VAR to the value of KEY or skips/fails the test.
#define DV_SERVER_VALUE(var, key)                                           \
  std::string var;                                                          \
  do {                                                                      \
    auto dv_p_ = DV_REQUIRE_SERVER(key);                                    \
    if (dv_p_.second) {                                                     \
      if (::dv::test::in_ci()) FAIL() << "test server value missing: " << key; \
      GTEST_SKIP() << "test server value missing: " << key;                 \
    }                                                                       \
    var = dv_p_.first;                                                      \
  } while (0)

namespace dv::test {
bool in_ci();
}

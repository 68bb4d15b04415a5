// What the bench programs read from their environment: the connection
// values scripts/test-servers writes and what their run.sh set up.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "profiles/session_config.h"

namespace dv::bench {

// The value of KEY; without it the program ends (exit status 2).
inline std::string required_env(const char* key) {
  const char* v = std::getenv(key);
  if (!v) {
    std::fprintf(stderr, "missing %s\n", key);
    std::exit(2);
  }
  return v;
}

// A profile of the test server whose values scripts/test-servers wrote as
// PREFIX_HOST, _PORT, _USER and _PASSWORD (PREFIX e.g. "DV_POSTGRES").
inline dv::profiles::SessionConfig server_profile(dv::profiles::EngineKind kind, const std::string& prefix) {
  dv::profiles::SessionConfig p;
  p.id = "bench";
  p.name = "bench";
  p.db_type = kind;
  p.host = required_env((prefix + "_HOST").c_str());
  p.port = static_cast<std::uint16_t>(std::stoi(required_env((prefix + "_PORT").c_str())));
  p.user = required_env((prefix + "_USER").c_str());
  p.password = required_env((prefix + "_PASSWORD").c_str());
  return p;
}

// The transport bench/support/transport.sh chose for both sides of a paired
// bench (DV_BENCH_TRANSPORT "plain" or "tls"): without it the profile's
// default would take TLS where the server offers it.
inline void use_bench_transport(dv::profiles::SessionConfig& p) {
  const std::string t = required_env("DV_BENCH_TRANSPORT");
  if (t != "plain" && t != "tls") {
    std::fprintf(stderr, "DV_BENCH_TRANSPORT is plain or tls, not %s\n", t.c_str());
    std::exit(2);
  }
  dv::profiles::SslConfig ssl;
  ssl.mode = t == "tls" ? dv::profiles::SslMode::Required : dv::profiles::SslMode::Disabled;
  p.ssl = ssl;
}

}  // namespace dv::bench

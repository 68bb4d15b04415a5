// Checks of where a request comes from and what it names, against DNS
// rebinding and pages of other origins.
#pragma once

#include <cstdint>
#include <string_view>

namespace dv::shell {

// 127.0.0.1, localhost or [::1], each with an optional port.
bool is_loopback_host(std::string_view host);

// The Origin header names one of our own pages: http://<loopback>:port.
bool is_own_origin(std::string_view origin, std::uint16_t port);

}  // namespace dv::shell

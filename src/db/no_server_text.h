// The text for an address where nothing answers, shared by the engines'
// connect paths.
#pragma once

#include <string>
#include <string_view>

namespace dv::db {

// Nothing answered at host:port (refused, or no answer in time): said in
// Turkish, with the client library's own words kept beside it.
std::string no_server_text(std::string_view host, unsigned port, std::string_view client);

}  // namespace dv::db

// The event socket (/events): events out, calls in, after the upgrade
// request passed its checks.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/shell/server_impl.h"

namespace dv::shell {

// TICKET counts the connection among the server's until the socket ends.
void start_event_session(SessionSocket&& socket, ShellServer::Impl& server,
                         boost::beast::http::request<boost::beast::http::string_body>&& upgrade,
                         std::shared_ptr<ConnectionLimits::Ticket> ticket);

}  // namespace dv::shell

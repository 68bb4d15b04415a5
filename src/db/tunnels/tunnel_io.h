// The event loop on which every tunnel's accept loop and relays run, with
// threads of its own so that a slow engine call never stalls a relay.
#pragma once

#include <boost/asio/io_context.hpp>

namespace dv::db::tunnels {

// Created on first use and never torn down: at exit the process does not
// wait for a relay.
boost::asio::io_context& tunnel_io();

}  // namespace dv::db::tunnels

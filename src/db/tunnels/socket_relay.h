// Copies bytes both ways between two connected sockets until both
// directions have ended: when one side ends its stream the write side
// towards the other is shut down and the other direction goes on; a failure
// on either side closes both.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace dv::db::tunnels {

// Both sockets must run on one strand.
void relay_sockets(boost::asio::ip::tcp::socket a, boost::asio::ip::tcp::socket b);

}  // namespace dv::db::tunnels

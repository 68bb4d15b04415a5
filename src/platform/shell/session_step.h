// The one completion handler of a session's asynchronous steps: the session
// and the member that goes on. Every Asio and Beast operation of a session is
// compiled once for this type instead of once for each lambda handed to it.
#pragma once

#include <cstddef>
#include <memory>

#include <boost/system/error_code.hpp>

namespace dv::shell {

template <class Session>
struct SessionStep {
  std::shared_ptr<Session> self;
  void (Session::*next)(boost::system::error_code);

  void operator()(boost::system::error_code ec, std::size_t = 0) const { ((*self).*next)(ec); }
};

}  // namespace dv::shell

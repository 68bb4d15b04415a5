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

namespace dv::shell {

// The same for a read whose count the session takes.
template <class Session>
struct SessionRead {
  std::shared_ptr<Session> self;
  void (Session::*next)(boost::system::error_code, std::size_t);

  void operator()(boost::system::error_code ec, std::size_t n) const { ((*self).*next)(ec, n); }
};

}  // namespace dv::shell

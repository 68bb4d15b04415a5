// The transport errors of a connection worth a line on the standard error:
// not a peer's usual close, nor an operation ended by our own close (the
// server stopping, a connection let go to make room or for its time).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace dv::shell {

bool expected_transport_error(const boost::system::error_code& ec);

// One connection's log: its first unexpected error only, as what follows
// on a broken connection is the same fault again.
class TransportLog {
 public:
  TransportLog() = default;
  explicit TransportLog(const boost::asio::ip::tcp::endpoint& peer);
  // OPERATION is what failed, as the line names it ("istek okuma").
  void failed(std::string_view operation, const boost::system::error_code& ec);

 private:
  std::string peer_;
  bool logged_ = false;
};

// Where the lines go: the standard error, or SINK while it is set (empty:
// the standard error again).
void set_transport_log_sink(std::function<void(std::string_view line)> sink);

}  // namespace dv::shell

/*
 * Writes unexpected connection errors as one line each, to a replaceable sink or else to the
 * standard error. Each connection holds its own TransportLog with its peer text and a first-error
 * flag, while the sink and its mutex are shared by the whole process.
 */
#include "platform/shell/transport_log.h"

#include <cstdio>
#include <mutex>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <fmt/format.h>

namespace dv::shell {
namespace {

// Held while the sink runs too, so a sink must not set the sink or report a failure itself: it
// would wait on its own lock.
std::mutex sink_mutex;
std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;
  return s;
}

}  // namespace

bool expected_transport_error(const boost::system::error_code& ec) {
  namespace error = boost::asio::error;
  namespace beast = boost::beast;
  // A page that reloads or closes ends its connections at any point,
  // with a reset as often as with a close.
  return ec == error::eof || ec == beast::http::error::end_of_stream || ec == beast::websocket::error::closed ||
         ec == error::connection_reset || ec == error::connection_aborted || ec == error::broken_pipe ||
         ec == error::operation_aborted || ec == error::bad_descriptor || ec == error::not_connected ||
         ec == beast::error::timeout;
}

TransportLog::TransportLog(const boost::asio::ip::tcp::endpoint& peer)
    : peer_(peer.address().to_string() + ":" + std::to_string(peer.port())) {}

void TransportLog::failed(std::string_view operation, const boost::system::error_code& ec) {
  // An expected error leaves logged_ unset, so a real fault after it still gets its line. The flag
  // has no lock: one log belongs to one thread at a time.
  if (!ec || logged_ || expected_transport_error(ec)) return;
  logged_ = true;
  const std::string line = fmt::format("Dravolin: bağlantı hatası ({}, {}): {}\n", peer_.empty() ? "?" : peer_,
                                       operation, ec.message());
  std::lock_guard lock(sink_mutex);
  if (sink()) {
    sink()(line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

void set_transport_log_sink(std::function<void(std::string_view line)> s) {
  std::lock_guard lock(sink_mutex);
  sink() = std::move(s);
}

}  // namespace dv::shell

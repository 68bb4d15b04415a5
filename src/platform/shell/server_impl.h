// The shell server's state, shared by its accept loop and its sessions.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "platform/shell/body_room.h"
#include "platform/shell/connection_limits.h"

#include "platform/shell/out_frame.h"
#include "platform/shell/shell_server.h"

namespace dv::shell {

// A connection, on its own strand of the server's io_context. Naming the
// executor (instead of any_io_executor) keeps Asio's executor type erasure
// out of every operation a session compiles.
using SessionExecutor = boost::asio::strand<boost::asio::io_context::executor_type>;
using SessionSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, SessionExecutor>;

struct ShellServer::Impl {
  boost::asio::io_context io{};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  boost::asio::ip::tcp::acceptor acceptor{io};
  // Waits before the next accept when no descriptor is free.
  boost::asio::steady_timer accept_pause{io};
  ConnectionLimits limits;
  std::shared_ptr<BodyRoom> body_room;
  ServerHooks hooks;
  std::uint16_t port = 0;
  std::string csp;
  std::vector<std::thread> threads;
  unsigned thread_count = 1;
  std::atomic<bool> stopping{false};

  std::shared_ptr<ReplyGate> reply_gate = std::make_shared<ReplyGate>();

  std::mutex channels_mutex;
  std::vector<std::weak_ptr<EventChannel>> channels;

  void do_accept();
  void add_channel(const std::shared_ptr<EventChannel>& c);
};

}  // namespace dv::shell

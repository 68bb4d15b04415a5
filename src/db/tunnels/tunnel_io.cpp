/*
 * Builds one event loop on the first call and runs it on two detached threads, so handlers of one
 * object may run on either.
 */
#include "db/tunnels/tunnel_io.h"

#include <pthread.h>

#include <thread>

#include <boost/asio/executor_work_guard.hpp>

namespace dv::db::tunnels {

namespace {

struct Loop {
  boost::asio::io_context io;
  // Without this guard run() would return while no work is queued, ending both threads.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep{io.get_executor()};
};

}  // namespace

boost::asio::io_context& tunnel_io() {
  static Loop* loop = [] {
    auto* l = new Loop();
    for (int i = 0; i < 2; ++i) {
      std::thread t([l] { l->io.run(); });
      pthread_setname_np(t.native_handle(), "dv-tunnel-io");
      t.detach();
    }
    return l;
  }();
  return loop->io;
}

}  // namespace dv::db::tunnels

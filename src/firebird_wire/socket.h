// A blocking TCP stream with a time limit on every operation, optionally
// enciphered with RC4 in both directions.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "firebird_wire/arc4.h"
#include "firebird_wire/wire_error.h"

namespace dv::firebird_wire {

struct SocketTimeouts {
  std::chrono::milliseconds connect{15'000};
  // Per send or receive; a long-running statement waits this long for its reply.
  std::chrono::milliseconds io{600'000};
};

// One thread reads and writes; another may only send (a cancel) while it
// waits for a reply: sends and the close are serialised for that.
class WireStream {
 public:
  WireStream() : send_mutex_(std::make_unique<std::mutex>()) {}
  ~WireStream();
  WireStream(WireStream&& o) noexcept;
  WireStream& operator=(WireStream&& o) noexcept;
  WireStream(const WireStream&) = delete;
  WireStream& operator=(const WireStream&) = delete;

  // Tries every resolved address in order; a connect that runs out of time
  // closes its socket. TCP_NODELAY is set.
  static FbResult<WireStream> connect(const std::string& host, uint16_t port, SocketTimeouts t);
  // Wraps an already connected socket (tests, peers).
  static WireStream adopt(int fd, SocketTimeouts t);

  FbResult<void> send_all(std::span<const uint8_t> data);
  // One receive of at most N bytes; 0 when the peer has closed.
  FbResult<size_t> recv(uint8_t* out, size_t n);

  // Switches to RC4 with KEY for both directions; at most once.
  void encipher(std::span<const uint8_t> key);
  bool enciphered() const { return cipher_ != nullptr; }

  std::string local_address() const;
  bool is_open() const { return fd_ >= 0; }
  void close();
  void set_io_timeout(std::chrono::milliseconds t) { timeouts_.io = t; }

 private:
  FbResult<void> wait(short events);
  FbResult<void> send_plain(const uint8_t* p, size_t n);

  // Apart for the two directions: a send from another thread enciphers
  // while the reader deciphers.
  struct Cipher {
    Arc4 read, write;
    uint8_t read_buf[65536];
    uint8_t write_buf[65536];
  };
  std::unique_ptr<std::mutex> send_mutex_;
  int fd_ = -1;
  SocketTimeouts timeouts_;
  std::unique_ptr<Cipher> cipher_;
};

}  // namespace dv::firebird_wire

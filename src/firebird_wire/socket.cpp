/*
 * Opens a TCP connection under one overall deadline and moves bytes over it, through RC4 once a
 * key has been set. The descriptor is non-blocking: sends and receives try the system call first
 * and wait in poll, for up to the io timeout, when it would block. Sending and closing share
 * send_mutex_, so a second thread may send while the reader is inside recv, which takes no lock.
 * Failures come back as FirebirdError values, with no_server set on those met while reaching the
 * server.
 */
#include "firebird_wire/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace dv::firebird_wire {

namespace {

// EWOULDBLOCK is EAGAIN on Linux; other systems may keep them apart.
bool would_block(int e) {
#if EWOULDBLOCK != EAGAIN
  if (e == EWOULDBLOCK) return true;
#endif
  return e == EAGAIN;
}

FirebirdError os_error(int err) { return FirebirdError::io(std::strerror(err)); }

// Marks failures of the connect itself, so that a caller can tell them from a local one, such as
// socket() running out of descriptors.
FirebirdError no_server_error(int err) {
  FirebirdError e = os_error(err);
  e.no_server = true;
  return e;
}

// poll takes a negative timeout as no limit, so zero and below become 0, an immediate check; spans
// too long for an int are cut to its maximum.
int to_poll_ms(std::chrono::milliseconds t) {
  auto ms = t.count();
  if (ms <= 0) return 0;
  return int(std::min<long long>(ms, std::numeric_limits<int>::max()));
}

FbResult<int> connect_one(const addrinfo* ai, std::chrono::milliseconds limit) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return fb_fail(os_error(errno));
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      int e = errno;
      ::close(fd);
      return fb_fail(no_server_error(e));
    }
    // A non-blocking connect finishes in the background. The socket turns writable on failure as
    // well as on success, so SO_ERROR has to be read to tell which it was.
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, to_poll_ms(limit));
    while (r < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    if (r == 0) err = ETIMEDOUT;
    else if (r < 0) err = errno;
    else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      ::close(fd);
      return fb_fail(no_server_error(err));
    }
  }
  return fd;
}

}  // namespace

WireStream::~WireStream() { close(); }

// The source keeps fd_ -1 and no mutex, so its destructor closes nothing and a later send_all on
// it fails with EBADF.
WireStream::WireStream(WireStream&& o) noexcept
    : send_mutex_(std::move(o.send_mutex_)),
      fd_(std::exchange(o.fd_, -1)),
      timeouts_(o.timeouts_),
      cipher_(std::move(o.cipher_)) {}

WireStream& WireStream::operator=(WireStream&& o) noexcept {
  if (this != &o) {
    // Must come first: close() locks the old mutex, which the next line replaces.
    close();
    send_mutex_ = std::move(o.send_mutex_);
    fd_ = std::exchange(o.fd_, -1);
    timeouts_ = o.timeouts_;
    cipher_ = std::move(o.cipher_);
  }
  return *this;
}

// Can be repeated, since fd_ is -1 afterwards. The lock keeps the descriptor from being closed,
// and its number reused, in the middle of another thread's send.
void WireStream::close() {
  std::unique_lock<std::mutex> lock;
  if (send_mutex_) lock = std::unique_lock(*send_mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  cipher_.reset();
}

FbResult<WireStream> WireStream::connect(const std::string& host, uint16_t port, SocketTimeouts t) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list)
    return fb_fail(FirebirdError::io("could not resolve to any addresses"));
  FirebirdError last = FirebirdError::io("could not resolve to any addresses");
  int fd = -1;
  // The limit covers all addresses together: with 15 s, a first address that fails after 4 s
  // leaves 11 s for the rest.
  auto deadline = std::chrono::steady_clock::now() + t.connect;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      last = no_server_error(ETIMEDOUT);
      break;
    }
    auto r = connect_one(ai, left);
    if (r) {
      fd = *r;
      break;
    }
    last = r.error();
  }
  ::freeaddrinfo(list);
  if (fd < 0) return fb_fail(last);
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return adopt(fd, t);
}

WireStream WireStream::adopt(int fd, SocketTimeouts t) {
  WireStream s;
  int flags = ::fcntl(fd, F_GETFL);
  // On a blocking descriptor recv would sit in the system call itself and the io timeout would
  // never apply.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  s.fd_ = fd;
  s.timeouts_ = t;
  return s;
}

FbResult<void> WireStream::wait(short events) {
  pollfd p{fd_, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, to_poll_ms(timeouts_.io));
    if (r > 0) return {};
    if (r == 0) return fb_fail(os_error(ETIMEDOUT));
    if (errno != EINTR) return fb_fail(os_error(errno));
  }
}

FbResult<void> WireStream::send_plain(const uint8_t* p, size_t n) {
  while (n > 0) {
    size_t chunk = std::min<size_t>(n, 2147483647);
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
    // which by default ends the process.
    ssize_t w = ::send(fd_, p, chunk, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (would_block(errno)) {
        if (auto r = wait(POLLOUT); !r) return r;
        continue;
      }
      return fb_fail(os_error(errno));
    }
    if (w == 0) return fb_fail(FirebirdError::io("failed to write whole buffer"));
    p += w;
    n -= size_t(w);
  }
  return {};
}

FbResult<void> WireStream::send_all(std::span<const uint8_t> data) {
  if (!send_mutex_) return fb_fail(os_error(EBADF));  // moved from
  std::lock_guard lock(*send_mutex_);
  if (fd_ < 0) return fb_fail(os_error(EBADF));
  if (!cipher_) return send_plain(data.data(), data.size());
  const uint8_t* p = data.data();
  size_t n = data.size();
  while (n > 0) {
    // Goes through write_buf because the caller's data is const: 150000 bytes leave as 65536,
    // 65536 and 18928. Each piece advances the keystream, so the pieces must be sent in the order
    // they are enciphered.
    size_t piece = std::min<size_t>(n, sizeof cipher_->write_buf);
    cipher_->write.apply(p, cipher_->write_buf, piece);
    if (auto r = send_plain(cipher_->write_buf, piece); !r) return r;
    p += piece;
    n -= piece;
  }
  return {};
}

FbResult<size_t> WireStream::recv(uint8_t* out, size_t n) {
  if (fd_ < 0) return fb_fail(os_error(EBADF));
  uint8_t* target = cipher_ ? cipher_->read_buf : out;
  // Enciphered bytes land in read_buf first, so one call yields at most 65536 bytes however large
  // the caller's buffer is.
  if (cipher_) n = std::min(n, sizeof cipher_->read_buf);
  for (;;) {
    ssize_t r = ::recv(fd_, target, n, 0);
    if (r >= 0) {
      // Advances the keystream by exactly the bytes that arrived; any other count would garble
      // everything after them.
      if (cipher_) cipher_->read.apply(target, out, size_t(r));
      return size_t(r);
    }
    if (errno == EINTR) continue;
    if (would_block(errno)) {
      if (auto w = wait(POLLIN); !w) return fb_fail(w.error());
      continue;
    }
    if (errno == ESHUTDOWN || errno == ENOTCONN) return size_t(0);
    return fb_fail(os_error(errno));
  }
}

void WireStream::encipher(std::span<const uint8_t> key) {
  // One switch per connection: nothing calls this twice.
  if (cipher_) return;
  // Both directions start from the same key but advance separately. Bytes already passed were
  // plain, so the call has to fall at the point in the exchange where the peer switches too.
  cipher_ = std::make_unique<Cipher>();
  cipher_->read = Arc4(key);
  cipher_->write = Arc4(key);
  std::memset(cipher_->read_buf, 0, sizeof cipher_->read_buf);
  std::memset(cipher_->write_buf, 0, sizeof cipher_->write_buf);
}

std::string WireStream::local_address() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(a->sin_port));
  }
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    std::string s = "[" + std::string(buf);
    // A link-local IPv6 address is ambiguous without its interface, so a nonzero scope id is added
    // after a percent sign, inside the brackets.
    if (a->sin6_scope_id != 0) s += "%" + std::to_string(a->sin6_scope_id);
    return s + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  return {};
}

}  // namespace dv::firebird_wire

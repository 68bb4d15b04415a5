// A request body too large for the HTTP parser's string, read into memory of
// its own. The memory follows the bytes that came: it grows as they arrive
// (never to the declared size at once, never zeroed), each growth taken from
// the server's BodyRoom, and is given back when the bytes are freed. The
// bytes are checked as JSON piece by piece as they come, so that the check
// is done when the last byte is. Once a body declared at 16 MiB or more is
// really coming (its first MiB is there), one thread beside the socket's
// faults pages in ahead of the read, as far ahead as has come (32 MiB at
// most), and another checks behind it, so that the socket's thread only
// copies.
//
// Owned by its connection's session while it is read, on the socket's
// strand; its bytes then go to the call's arguments (take_bytes), which keep
// them until the command is done with them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include "core/expected.h"
#include "core/json/well_formed.h"
#include "platform/shell/body_room.h"

namespace dv::shell {

// Why a body could not be held: the reply's reason (a 503).
inline constexpr std::string_view kBodyRoomFull =
    "Sunucu şu an başka isteklerin gövdelerini taşıyor; istek biraz sonra yeniden denenmeli";
inline constexpr std::string_view kBodyNoMemory = "İstek gövdesi için bellek ayrılamadı";

class LargeBody {
 public:
  // A body declared at SIZE bytes, holding nothing yet.
  LargeBody(std::size_t size, std::shared_ptr<BodyRoom> room);
  ~LargeBody();
  LargeBody(const LargeBody&) = delete;
  LargeBody& operator=(const LargeBody&) = delete;

  std::size_t size() const { return size_; }
  bool complete() const { return have_ == size_; }
  // Memory for the next piece: from the end of what came, at most PIECE
  // bytes and never past the declared size; the refusal's reason when the
  // room or the memory cannot be had (the body then holds what it held).
  dv::Expected<std::span<char>, std::string_view> room_for(std::size_t piece);
  // N more bytes were written where room_for said.
  void arrived(std::size_t n);
  // Every byte is there: true when the whole is one JSON value.
  bool checked();
  // After checked(): the bytes, kept as long as something reads them; their
  // memory goes back to the room with them.
  std::shared_ptr<const char[]> take_bytes();
  std::string_view text() const { return {bytes_, size_}; }

 private:
  void start_threads();
  void stop_threads();
  void wake();
  void check_behind(std::size_t from);
  void fault_ahead(std::size_t from);

  std::size_t size_;
  std::shared_ptr<BodyRoom> room_;
  // The buffer and its size move only on the socket's thread, under memory_,
  // which the two threads hold while they touch the bytes.
  std::mutex memory_;
  char* bytes_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t have_ = 0;  // the socket's count
  dv::json::WellFormedCheck check_{nullptr};
  bool well_formed_ = false;  // the checking thread's answer
  std::atomic<std::size_t> arrived_{0};  // have_, for the threads
  std::atomic<std::uint32_t> tick_{0};   // bumped whenever the threads have news
  std::atomic<bool> stop_{false};
  std::thread faulting_;
  std::thread checking_;
};

}  // namespace dv::shell

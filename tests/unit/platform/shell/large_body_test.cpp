// A large body's memory grows with what came, taken from the room of all
// bodies in flight; its pages are faulted in beside the socket's writes into
// them: what the socket wrote must come out as written, whichever got there
// first.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/shell/body_room.h"
#include "platform/shell/large_body.h"

namespace {

using dv::shell::BodyRoom;
using dv::shell::LargeBody;

constexpr std::size_t kMiB = 1u << 20;

// Writes BYTES into BODY as a socket would, in pieces of at most PIECE.
void put(LargeBody& body, std::string_view bytes, std::size_t piece = kMiB) {
  while (!bytes.empty()) {
    auto room = body.room_for(piece);
    ASSERT_TRUE(room) << room.error();
    const std::size_t n = std::min(room->size(), bytes.size());
    std::memcpy(room->data(), bytes.data(), n);
    body.arrived(n);
    bytes.remove_prefix(n);
  }
}

TEST(LargeBody, WhatArrivesStaysAsWrittenWhileItsPagesAreFaultedIn) {
  const std::string head = "{\"contents\":\"";
  const std::string tail = "\"}";
  const std::size_t size = 17u << 20;  // past 16 MiB: faulted and checked on threads
  auto room = std::make_shared<BodyRoom>(64 * kMiB);
  LargeBody body(size, room);
  ASSERT_EQ(body.size(), size);
  put(body, head);
  // Pieces as a socket gives them, each with its own byte, written while
  // the faulting thread goes through the same pages and the memory grows.
  std::size_t at = head.size();
  for (char c = 'a'; at < size - tail.size(); c = c == 'z' ? 'a' : static_cast<char>(c + 1)) {
    const std::size_t n = std::min<std::size_t>(size - tail.size() - at, 65536 + 17);
    auto piece = body.room_for(n);
    ASSERT_TRUE(piece);
    ASSERT_EQ(piece->size(), n);
    std::memset(piece->data(), c, n);
    at += n;
    body.arrived(n);
  }
  put(body, tail);
  ASSERT_TRUE(body.complete());
  EXPECT_TRUE(body.checked());
  const std::string_view text = body.text();
  EXPECT_EQ(text.substr(0, head.size()), head);
  char expect = 'a';
  std::size_t bad = 0;
  for (std::size_t i = head.size(), run = 0; i < size - tail.size(); ++i, ++run) {
    if (run == 65536 + 17) {
      run = 0;
      expect = expect == 'z' ? 'a' : static_cast<char>(expect + 1);
    }
    if (text[i] != expect) ++bad;
  }
  EXPECT_EQ(bad, 0u) << "bytes the socket wrote were changed";
  EXPECT_EQ(text.substr(size - tail.size()), tail);
}

// A body declared at 1 GiB holds about what came of it, never its declared
// size: inline and once its threads run.
TEST(LargeBody, ItsMemoryFollowsWhatCame) {
  auto room = std::make_shared<BodyRoom>(2048 * kMiB);
  LargeBody body(1024 * kMiB, room);
  EXPECT_EQ(room->held(), 0u) << "memory taken before a byte came";
  const std::string text = "{\"contents\":\"" + std::string(40 * kMiB, 'x');
  std::size_t came = 0;
  for (const std::size_t upto : {std::size_t{8}, std::size_t{100000}, 3 * kMiB, 20 * kMiB, text.size()}) {
    put(body, std::string_view(text).substr(came, upto - came));
    came = upto;
    EXPECT_LE(room->held(), std::max(2 * came, came + kMiB)) << "after " << came << " bytes";
  }
}

// The room bounds all bodies together: a body that does not fit is refused
// with the reason, holding what it held; what a body held goes back when it
// ends, or when the last reader of its bytes lets them go.
TEST(LargeBody, TheRoomBoundsEveryBodyInFlight) {
  auto room = std::make_shared<BodyRoom>(8 * kMiB);
  const std::string body = "{\"a\":\"" + std::string(6 * kMiB - 8, 'y') + "\"}";
  auto first = std::make_unique<LargeBody>(body.size(), room);
  put(*first, body);
  ASSERT_TRUE(first->checked());
  LargeBody second(body.size(), room);
  put(second, std::string_view(body).substr(0, kMiB));
  const std::size_t held = room->held();
  std::string_view refused;
  for (std::size_t at = kMiB; at < body.size() && refused.empty();) {
    auto piece = second.room_for(kMiB);
    if (!piece) {
      refused = piece.error();
      break;
    }
    std::memcpy(piece->data(), body.data() + at, piece->size());
    second.arrived(piece->size());
    at += piece->size();
  }
  EXPECT_EQ(refused, dv::shell::kBodyRoomFull);
  EXPECT_GE(room->held(), held);
  EXPECT_LE(room->held(), 8 * kMiB);

  auto bytes = first->take_bytes();
  first.reset();
  EXPECT_EQ(std::string_view(bytes.get(), body.size()), body);
  const std::size_t with_reader = room->held();
  bytes.reset();
  EXPECT_LT(room->held(), with_reader) << "the bytes' memory stayed taken";
  EXPECT_TRUE(second.room_for(kMiB)) << "the room given back is not taken again";
}

TEST(BodyRoom, IsAQuarterOfTheMemoryFromOneToFourGiB) {
  constexpr std::uint64_t GiB = 1ull << 30;
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, GiB}, {2 * GiB, GiB}, {8 * GiB, 2 * GiB}, {24 * GiB, 4 * GiB}, {64 * GiB, 4 * GiB}};
  for (const auto& [memory, room] : cases) EXPECT_EQ(dv::shell::body_room_for_memory(memory), room) << memory;
}

}  // namespace

// A socket's read buffer once its message has been taken: a usual call's
// room stays for the next, a large call's goes, and the buffer reads on.
#include <cstring>
#include <string>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <gtest/gtest.h>

#include "platform/shell/read_room.h"

namespace {

namespace beast = boost::beast;
using dv::shell::kKeptReadRoom;

void put(beast::flat_buffer& b, const std::string& text) {
  auto room = b.prepare(text.size());
  std::memcpy(room.data(), text.data(), text.size());
  b.commit(text.size());
}

TEST(ReadRoom, ALargeCallsRoomGoesAndAUsualOnesStays) {
  const struct {
    std::size_t message;
    bool kept;
  } cases[] = {{100, true}, {64u << 10, true}, {kKeptReadRoom, true}, {kKeptReadRoom + 1, false}, {8u << 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    beast::flat_buffer b;
    put(b, std::string(c.message, 'x'));
    const std::size_t room = b.capacity();
    ASSERT_GE(room, c.message);
    dv::shell::empty_read_buffer(b);
    EXPECT_EQ(b.size(), 0u);
    if (c.kept) {
      EXPECT_EQ(b.capacity(), room);
    } else {
      EXPECT_LE(b.capacity(), kKeptReadRoom);
    }
    put(b, "{\"invoke\":\"greet\"}");
    EXPECT_EQ(beast::buffers_to_string(b.data()), "{\"invoke\":\"greet\"}");
  }
}

}  // namespace

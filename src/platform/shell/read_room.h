// What a socket keeps of its read buffer between messages.
#pragma once

#include <cstddef>

namespace dv::shell {

// A usual call's room stays for the next one; a large call's (an export's
// part, up to 8 MiB) goes with it: kept, a page's socket would hold the room
// of its largest call for as long as the page stays open.
inline constexpr std::size_t kKeptReadRoom = 256u << 10;

// Empties BUFFER (a Beast dynamic buffer) once its message has been taken.
template <class Buffer>
void empty_read_buffer(Buffer& buffer) {
  buffer.consume(buffer.size());
  if (buffer.capacity() > kKeptReadRoom) buffer.shrink_to_fit();
}

}  // namespace dv::shell

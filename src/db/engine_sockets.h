// For a program that must never hang on a stalled server: the read time
// limit every engine connection opened from now on takes, and the sockets
// of the open ones, which a stop cuts so that a blocked read fails at once.
#pragma once

#include <cstdint>

namespace dv::db {

// Seconds a read or write may pass without a byte before it fails (0: no
// limit, the default). A long result that keeps coming is no stall.
void set_engine_read_timeout(std::uint32_t seconds);
std::uint32_t engine_read_timeout();

// An engine's connection is noted while its socket is open; it is forgotten
// before the socket is closed, so a cut never reaches a reused number.
void note_engine_socket(int fd);
void forget_engine_socket(int fd);

// Shuts the socket of every noted connection. For a program on its way out.
void cut_engine_connections();

}  // namespace dv::db

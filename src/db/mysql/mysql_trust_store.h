// The certificates a MariaDB connection's TLS library trusts. The client
// makes one TLS context a connection and, given no CA, reads the whole
// system bundle into it (about 0.8 MiB) even where nothing is verified; the
// handshake is its only use.
#pragma once

#include <cstddef>

#include <mysql.h>

namespace dv::db::mysql {

// Lets go of the certificates the handshake of M's open TLS connection
// trusted: its context keeps an empty store for as long as the connection
// lives. Nothing happens on a plain connection or another TLS library.
void drop_trust_store(MYSQL* m);

// The certificates and lists held in M's TLS context now; none on a plain
// connection.
std::size_t trust_store_size(MYSQL* m);

}  // namespace dv::db::mysql

/*
 * Builds the message by appending in order: "db1" and 3306 give "db1:3306", the explanation, then
 * the client's text.
 */
#include "db/no_server_text.h"

namespace dv::db {

std::string no_server_text(std::string_view host, unsigned port, std::string_view client) {
  std::string out(host);
  out += ':';
  out += std::to_string(port);
  out += " adresinde yanıt veren bir sunucu yok (sunucu çalışmıyor ya da port yanlış olabilir); istemcinin iletisi: ";
  out += client;
  return out;
}

}  // namespace dv::db

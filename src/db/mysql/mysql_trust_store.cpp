#include "db/mysql/mysql_trust_store.h"

#include <string_view>

#include <ma_pvio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace dv::db::mysql {

namespace {

// The client's TLS container as its plugin headers lay it out (ma_tls.h,
// which cannot be included on its own): the TLS library's session last.
struct TlsContainer {
  void* data;
  MARIADB_PVIO* pvio;
  void* ssl;
};

// The TLS context of M's connection, when it is OpenSSL's.
SSL_CTX* openssl_context(MYSQL* m) {
  const char* library = nullptr;
  if (mariadb_get_infov(m, MARIADB_TLS_LIBRARY, &library) != 0 || library == nullptr) return nullptr;
  if (!std::string_view(library).starts_with("OpenSSL")) return nullptr;
  if (mysql_get_ssl_cipher(m) == nullptr) return nullptr;
  const MARIADB_PVIO* pvio = m->net.pvio;
  if (pvio == nullptr || pvio->ctls == nullptr) return nullptr;
  const auto* tls = static_cast<const TlsContainer*>(pvio->ctls);
  if (tls->ssl == nullptr) return nullptr;
  return SSL_get_SSL_CTX(static_cast<const SSL*>(tls->ssl));
}

}  // namespace

void drop_trust_store(MYSQL* m) {
  SSL_CTX* context = openssl_context(m);
  if (context == nullptr) return;
  // The context frees the store it held.
  if (X509_STORE* empty = X509_STORE_new()) SSL_CTX_set_cert_store(context, empty);
}

std::size_t trust_store_size(MYSQL* m) {
  SSL_CTX* context = openssl_context(m);
  if (context == nullptr) return 0;
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  if (store == nullptr) return 0;
  const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  return objects ? static_cast<std::size_t>(sk_X509_OBJECT_num(objects)) : 0;
}

}  // namespace dv::db::mysql

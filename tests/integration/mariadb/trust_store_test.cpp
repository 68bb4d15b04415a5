// A TLS connection to MariaDB lets go of the certificates its handshake
// trusted: the client reads the whole system bundle into each connection's
// context (about 0.8 MiB) even where it checks nothing, and a pool's idle
// connections kept it for ten minutes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/mysql/mysql_connection.h"
#include "db/mysql/mysql_trust_store.h"
#include "mariadb_env.h"

namespace {

using dv::db::mysql::MysqlConnection;
using dv::db::mysql::MysqlTls;

TEST(MariadbTrustStore, AnOpenTlsConnectionHoldsNoCertificatesAndStillWorks) {
  DV_MARIADB_OPTIONS(o);
  DV_SERVER_VALUE(ca, "DV_TLS_CA");
  struct Case {
    const char* what;
    MysqlTls tls;
    std::optional<std::string> ca;
    std::string host;
  };
  const Case cases[] = {
      {"preferred, no CA: the system bundle is read", MysqlTls::Preferred, std::nullopt, "127.0.0.1"},
      {"required, no CA", MysqlTls::Required, std::nullopt, "127.0.0.1"},
      {"verifyca: the given CA", MysqlTls::VerifyCa, ca, "127.0.0.1"},
      {"verifyfull: the given CA and the name", MysqlTls::VerifyFull, ca, "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto opt = o;
    opt.tls = c.tls;
    opt.ca_path = c.ca;
    opt.host = c.host;
    auto conn = MysqlConnection::open(opt);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_NE(mysql_get_ssl_cipher((*conn)->raw()), nullptr) << "not encrypted";
    EXPECT_EQ(dv::db::mysql::trust_store_size((*conn)->raw()), 0u);
    // the session goes on under TLS after the store went
    EXPECT_TRUE((*conn)->run_plain("DO 1")) << (*conn)->error();
    EXPECT_TRUE((*conn)->ping()) << (*conn)->error();
  }
  // a plain connection has nothing to let go of
  auto plain = MysqlConnection::open(o);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(dv::db::mysql::trust_store_size((*plain)->raw()), 0u);
  EXPECT_TRUE((*plain)->run_plain("DO 1")) << (*plain)->error();
}

}  // namespace

/*
 * Reads connection profiles from JSON and writes them back, checking defaults, exact error texts
 * and the written form. The read() helper parses a literal and hands it to read_session_config,
 * which returns either a SessionConfig or an error. The writer tests start from a profile that was
 * read, write it and read it again, so the two directions must agree on member names, variants and
 * null.
 */
#include <string>

#include <gtest/gtest.h>

#include "profiles/session_config.h"

namespace {

using dv::profiles::read_session_config;
using dv::profiles::SessionConfig;
using dv::json::Json;

dv::Expected<SessionConfig> read(const char* text) { return read_session_config(Json::parse(text)); }

TEST(SessionConfigReader, MinimalProfileTakesTheDefaults) {
  auto r = read(R"({"name": "local", "db_type": "mysql"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  // Only the name is set, so a default SessionConfig must already hold the database type that
  // "mysql" reads as.
  SessionConfig want;
  want.name = "local";
  EXPECT_EQ(*r, want);
  // These values are spelled out because a changed default would alter both sides of the
  // comparison above and go unnoticed there.
  EXPECT_EQ(r->timeout, 30u);
  EXPECT_EQ(r->net_type, dv::profiles::NetType::Tcp);
  EXPECT_FALSE(r->port.has_value());
}

TEST(SessionConfigReader, RefusalsNameTheFault) {
  // Error texts are compared whole. Member names and variants respect letter case, so "Name"
  // leaves `name` missing and "TCP" is unknown. Of two missing members `name` is reported first. A
  // port must be an integer from 0 to 65535: 65536 and -1 are out of range, while 3306.0 and
  // "3306" have the wrong type.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({})", "missing field `name`"},
      {R"({"name": "a"})", "missing field `db_type`"},
      {R"({"Name": "a", "db_type": "mysql"})", "missing field `name`"},
      {R"({"name": "a", "db_type": "mariadb"})",
       "unknown variant `mariadb`, expected one of `mysql`, `mssql`, `postgres`, `sqlite`, `interbase`"},
      {R"({"name": "a", "db_type": "firebird"})",
       "unknown variant `firebird`, expected one of `mysql`, `mssql`, `postgres`, `sqlite`, `interbase`"},
      {R"({"name": "a", "db_type": "mysql", "net_type": "TCP"})",
       "unknown variant `TCP`, expected one of `tcp`, `namedpipe`, `sshtunnel`"},
      {R"({"name": "a", "db_type": 1})", "invalid type: integer `1`, expected string or map"},
      {R"({"name": "a", "db_type": "mysql", "port": 65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"name": "a", "db_type": "mysql", "port": -1})", "invalid value: integer `-1`, expected u16"},
      {R"({"name": "a", "db_type": "mysql", "port": 3306.0})", "invalid type: floating point `3306.0`, expected u16"},
      {R"({"name": "a", "db_type": "mysql", "port": "3306"})", "invalid type: string \"3306\", expected u16"},
      {R"({"name": "a", "db_type": "mysql", "timeout": null})", "invalid type: null, expected u32"},
      {R"({"name": "a", "db_type": "mysql", "use_ssl": null})", "invalid type: null, expected a boolean"},
      {R"({"name": "a", "db_type": "mysql", "use_ssl": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"name": "a", "db_type": "mysql", "ssh": {}})", "missing field `auth_method`"},
      {R"({"name": "a", "db_type": "mysql", "ssh": {"auth_method": "key"}})",
       "unknown variant `key`, expected `password` or `publickey`"},
      {R"({"name": "a", "db_type": "mysql", "ssl": 5})", "invalid type: integer `5`, expected struct SslConfig"},
      {R"({"name": "a", "db_type": "mysql", "proxy": "x"})", "invalid type: string \"x\", expected struct ProxyConfig"},
      {R"({"name": "a", "db_type": "mysql", "ssh": true})", "invalid type: boolean `true`, expected struct SshConfig"},
      {R"("x")", "invalid type: string \"x\", expected struct SessionConfig"},
      // A bad value is reported before a missing member.
      {R"({"port": 70000})", "invalid value: integer `70000`, expected u16"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    // Stops here on an unexpected success, since there would be no error to read below.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(SessionConfigReader, NestedRecordsAndOptionalForms) {
  // The unknown member "colour" is skipped whatever it holds. Null stands for absent in port and
  // group. A timeout of 0 is kept and does not fall back to 30.
  auto r = read(R"({"name": "a", "db_type": "postgres", "colour": {"deep": [1]}, "port": null, "timeout": 0,
                    "ssl": {}, "proxy": {}, "ssh": {"auth_method": "password"}, "group": null})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->port.has_value());
  EXPECT_EQ(r->timeout, 0u);
  // An empty object still creates the record, filled with defaults; only leaving it out or giving
  // null means no SSL settings.
  ASSERT_TRUE(r->ssl.has_value());
  EXPECT_EQ(r->ssl->mode, dv::profiles::SslMode::Disabled);
  EXPECT_FALSE(r->ssl->ca_path.has_value());
  ASSERT_TRUE(r->proxy.has_value());
  EXPECT_EQ(r->proxy->kind, dv::profiles::ProxyKind::Http);
  EXPECT_EQ(r->proxy->host, "");
  EXPECT_FALSE(r->proxy->port.has_value());
  ASSERT_TRUE(r->ssh.has_value());
  // The SSH port has a default of 22, unlike the profile's and the proxy's ports, which stay empty
  // when not given.
  EXPECT_EQ(r->ssh->port, 22);
  EXPECT_EQ(r->ssh->host, "");
  EXPECT_FALSE(r->ssh->password.has_value());

  auto edge = read(R"({"name": "a", "db_type": "sqlite", "port": 0})");
  ASSERT_TRUE(edge.has_value());
  // Port 0 is a value of its own and must not be confused with an absent port.
  EXPECT_EQ(edge->port, 0);
  EXPECT_EQ(read(R"({"name": "a", "db_type": "sqlite", "port": 65535})")->port, 65535);
}

TEST(SessionConfigWriter, WritesAllMembersInOrderAndReadsBack) {
  auto r = read(R"({"name": "local", "db_type": "mysql"})");
  ASSERT_TRUE(r.has_value());
  Json written = dv::profiles::write_session_config(*r);
  // The dump fixes the order of the members and shows that absent ones are written as null, not
  // dropped.
  EXPECT_EQ(written.dump(),
            R"({"id":"","name":"local","db_type":"mysql","net_type":"tcp","host":"","port":null,"user":"",)"
            R"("database":null,"password":null,"timeout":30,"use_ssl":false,"ssl":null,"ssh":null,"proxy":null,)"
            R"("group":null,"comment":null})");
  // Works only because the reader accepts null for each member the writer may leave empty.
  EXPECT_EQ(*read_session_config(written), *r);

  SessionConfig full = *r;
  full.ssl = dv::profiles::SslConfig{dv::profiles::SslMode::VerifyFull, "ca.pem", std::nullopt, std::nullopt, "kp"};
  // The port is 0 on purpose: it must come back as 0 and not as the default 22.
  full.ssh = dv::profiles::SshConfig{"h", 0, "u", dv::profiles::SshAuthMethod::PublicKey, std::nullopt, "id_ed25519", "p"};
  full.proxy = dv::profiles::ProxyConfig{dv::profiles::ProxyKind::Socks5, "ph", std::nullopt, "pu", "pp"};
  Json w = dv::profiles::write_session_config(full);
  EXPECT_EQ(w["ssh"].dump(),
            R"({"host":"h","port":0,"user":"u","auth_method":"publickey","password":null,"key_path":"id_ed25519","key_passphrase":"p"})");
  EXPECT_EQ(w["proxy"].dump(), R"({"kind":"socks5","host":"ph","port":null,"username":"pu","password":"pp"})");
  // The SSL record has no text check of its own, so this comparison is what covers it.
  EXPECT_EQ(*read_session_config(w), full);
}

}  // namespace

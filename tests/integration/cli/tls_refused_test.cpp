// A MariaDB session that asked for TLS is encrypted or refused: against a
// server of the test's own started without TLS, the studio's engine and
// dravolin-backup both refuse every mode that requires it (the client
// library alone would go on in plain text), while the shared server,
// which offers TLS, is reached encrypted in the same modes.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "db/mysql/mysql_engine.h"
#include "integration/cli/backup_child.h"
#include "support/files.h"
#include "support/own_mariadb.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

namespace dv::cli {
namespace {

namespace fs = std::filesystem;
using dv::profiles::SslMode;
using Json = nlohmann::ordered_json;

// Both refusal tests compare against this exact text: the engine's message must equal it, and the
// backup program prints it after a prefix of its own. A change of wording in the engine has to be
// made here too.
constexpr const char* kRefused =
    "Bağlantı kurulamadı: Sunucu TLS sunmadı; TLS istenen bağlantı şifresiz kurulmaz.";

// One way for a profile to ask for TLS. The older use_ssl switch and the ssl block's mode are set
// independently, so a form can hold the two in conflict, as "required, use_ssl off" does.
struct Form {
  const char* what;
  std::optional<SslMode> mode;  // no ssl block when absent
  bool use_ssl;
  bool with_ca;
};

// Every way a profile asks for TLS.
const Form kTlsForms[] = {
    {"no ssl block, use_ssl on", std::nullopt, true, false},
    {"required", SslMode::Required, true, false},
    {"required, use_ssl off", SslMode::Required, false, false},
    {"verifyca", SslMode::VerifyCa, false, true},
    {"verifyfull", SslMode::VerifyFull, false, true},
};

// Takes the profile by value, so the caller's copy stays as it was for the next form. The ssl
// block is dropped first because the server's own profile brings one; without the reset, the form
// with no mode would still carry that block's mode.
dv::profiles::SessionConfig with_form(dv::profiles::SessionConfig p, const Form& f, const std::string& ca) {
  p.use_ssl = f.use_ssl;
  p.ssl.reset();
  if (f.mode) {
    dv::profiles::SslConfig s;
    s.mode = *f.mode;
    if (f.with_ca) s.ca_path = ca;
    p.ssl = s;
  }
  return p;
}

// The status row is a name and a value, so the cipher is in column 1. It is empty on an
// unencrypted session, and a failed query gives its message in angle brackets.
std::string cipher(dv::db::mysql::MysqlEngine& e, const dv::db::ConnectionHandle& h) {
  auto r = e.run_query(h, "SHOW SESSION STATUS LIKE 'Ssl_cipher'", std::nullopt);
  if (!r) return "<" + r.error().message() + ">";
  return r->rows.empty() ? "" : std::get<std::string>(r->rows[0][1]);
}

// One server serves the whole suite, since starting it for each test would be slow; the pointer is
// static because the suite's setup and teardown are.
class TlsRefused : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new dv::test::OwnMariadb; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static dv::test::OwnMariadb* server_;
};

dv::test::OwnMariadb* TlsRefused::server_ = nullptr;

TEST_F(TlsRefused, TheStudioRefusesAPlainServerWhenTlsWasAskedFor) {
  DV_SERVER_VALUE(ca, "DV_TLS_CA");
  for (const auto& f : kTlsForms) {
    SCOPED_TRACE(f.what);
    dv::db::mysql::MysqlEngine e;
    auto h = e.connect(with_form(server_->profile(), f, ca));
    // A connection is the failure here. The loop goes on to the next form, as h has no error to
    // read in this case.
    if (h) {
      ADD_FAILURE() << "connected, Ssl_cipher '" << cipher(e, *h) << "'";
      continue;
    }
    EXPECT_EQ(h.error().kind(), dv::db::DbErrorKind::Connection);
    EXPECT_EQ(h.error().message(), kRefused);
    // A refusal must also leave no session behind in the engine.
    EXPECT_EQ(e.session_count(), 0u);
  }
  // Preferred and disabled still reach it, in plain text.
  for (SslMode m : {SslMode::Preferred, SslMode::Disabled}) {
    dv::db::mysql::MysqlEngine e;
    auto p = server_->profile();
    p.ssl->mode = m;
    auto h = e.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(cipher(e, *h), "");
  }
}

TEST_F(TlsRefused, TheSharedServerIsReachedEncryptedInTheSameForms) {
  DV_SERVER_VALUE(ca, "DV_TLS_CA");
  DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
  DV_SERVER_VALUE(user, "DV_MARIADB_USER");
  DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
  // Only the address and the login are replaced; the rest of the profile stays that of the plain
  // server, so the two tests differ in the server and not in the forms.
  auto base = server_->profile();
  base.host = "localhost";  // the name its certificate carries
  base.port = static_cast<std::uint16_t>(std::stoi(port));
  base.user = user;
  base.password = password;
  for (const auto& f : kTlsForms) {
    SCOPED_TRACE(f.what);
    dv::db::mysql::MysqlEngine e;
    auto h = e.connect(with_form(base, f, ca));
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_NE(cipher(e, *h), "");
  }
}

TEST_F(TlsRefused, TheBackupProgramRefusesAPlainServerWhenTlsWasAskedFor) {
  DV_SERVER_VALUE(ca, "DV_TLS_CA");
  // The tests share the server, hence IF NOT EXISTS.
  server_->sql("CREATE DATABASE IF NOT EXISTS shop;\nCREATE TABLE IF NOT EXISTS shop.t (id INT PRIMARY KEY);\n");
  const Json blocks[] = {
      Json{{"use_ssl", true}},
      Json{{"ssl", {{"mode", "required"}}}},
      Json{{"ssl", {{"mode", "verifyca"}, {"ca_path", ca}}}},
  };
  for (const auto& block : blocks) {
    SCOPED_TRACE(block.dump());
    dv::test::TempDir home;
    Json stored = {{"id", "s-shop"}, {"name", "shop"}, {"db_type", "mysql"}, {"host", "127.0.0.1"},
                   {"port", server_->port()}, {"user", "dv"}, {"timeout", 5}};
    // Merges the block's keys into the session: the first block adds use_ssl alone, the others an
    // ssl object.
    stored.update(block);
    dv::test::write_file(home.path() / "sessions.json", Json::array({stored}).dump());
    const auto target = home.path() / "backups";
    dv::test::BackupChild child({"--profile", "shop", "--strategy", "m1", "--database", "shop", "--target-dir",
                                 target.string(), "--sessions-file", (home.path() / "sessions.json").string(),
                                 "--password-env", "SHOP_PW"},
                                dv::test::run_env(home.path(), {"SHOP_PW=" + server_->password()}));
    // The wait comes first because it joins the output readers; only then is the text of err()
    // complete.
    EXPECT_EQ(child.wait().code, 4) << child.err();
    // Equality, not a search: no progress line may come before the refusal.
    EXPECT_EQ(child.err(), std::string("Veritabanına bağlanılamadı: ") + kRefused + "\n");
    EXPECT_EQ(child.out(), "");
    // The refusal has to come before the target folder is made.
    EXPECT_FALSE(fs::exists(target));
  }
}

}  // namespace
}  // namespace dv::cli

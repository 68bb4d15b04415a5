// The backups' host-key rule on files written here, with keys made here:
// which lines name the server, which keys count, and what refuses it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <libssh/libssh.h>

#include "db/tunnels/known_hosts.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::db::tunnels {
namespace {

struct KeyFree {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

Key make_key(ssh_keytypes_e type, int bits = 0) {
  ssh_key k = nullptr;
  EXPECT_EQ(ssh_pki_generate(type, bits, &k), SSH_OK);
  return Key(k);
}

// "type base64" as a known-hosts line carries it.
std::string public_text(ssh_key k) {
  char* b64 = nullptr;
  EXPECT_EQ(ssh_pki_export_pubkey_base64(k, &b64), SSH_OK);
  std::string out = fmt::format("{} {}", ssh_key_type_to_char(ssh_key_type(k)), b64);
  ssh_string_free_char(b64);
  return out;
}

class BackupHostKey : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = make_key(SSH_KEYTYPE_ED25519).release();
    other_ = make_key(SSH_KEYTYPE_ED25519).release();
    rsa_ = make_key(SSH_KEYTYPE_RSA, 2048).release();
    other_rsa_ = make_key(SSH_KEYTYPE_RSA, 2048).release();
  }
  static void TearDownTestSuite() {
    for (ssh_key k : {server_, other_, rsa_, other_rsa_}) ssh_key_free(k);
  }

  dv::Expected<void> check(const std::string& file, const std::string& host, std::uint16_t port,
                           ssh_key presented = server_) {
    const auto path = dir_.path() / "known_hosts";
    dv::test::write_file(path, file);
    return check_backup_host_key_in(path.string(), host, port, presented);
  }
  std::string verdict(const std::string& file, const std::string& host, std::uint16_t port,
                      ssh_key presented = server_) {
    auto r = check(file, host, port, presented);
    return r ? "accepted" : r.error();
  }

  static ssh_key server_, other_, rsa_, other_rsa_;
  dv::test::TempDir dir_;
};

ssh_key BackupHostKey::server_ = nullptr;
ssh_key BackupHostKey::other_ = nullptr;
ssh_key BackupHostKey::rsa_ = nullptr;
ssh_key BackupHostKey::other_rsa_ = nullptr;

TEST_F(BackupHostKey, LookupNameAndPatterns) {
  const std::string key = public_text(server_);
  struct Case {
    std::string file, host;
    std::uint16_t port;
    std::string verdict;
  };
  const Case cases[] = {
      {"db.example " + key + "\n", "db.example", 22, "accepted"},
      {"[db.example]:22 " + key + "\n", "db.example", 22, "Unknown server key"},
      {"[db.example]:2222 " + key + "\n", "db.example", 2222, "accepted"},
      {"db.example " + key + "\n", "db.example", 2222, "Unknown server key"},
      {"other,db.example,third " + key + "\n", "db.example", 22, "accepted"},
      // Patterns are not expanded, names not folded or resolved.
      {"db.* " + key + "\n", "db.example", 22, "Unknown server key"},
      {"!other,db.exampl? " + key + "\n", "db.example", 22, "Unknown server key"},
      {"DB.example " + key + "\n", "db.example", 22, "Unknown server key"},
      {"localhost " + key + "\n", "127.0.0.1", 22, "Unknown server key"},
      // Markers are not read: the marker stands where the names would.
      {"@cert-authority db.example " + key + "\n", "db.example", 22, "Unknown server key"},
      {"@revoked db.example " + key + "\n" + "db.example " + key + "\n", "db.example", 22, "accepted"},
      // Comments, short lines and what follows the key.
      {"# db.example " + key + "\ndb.example\n\ndb.example " + key + " a comment\n", "db.example", 22, "accepted"},
      // Fields are split at single spaces: the type stands where the key should.
      {"db.example  " + key + "\n", "db.example", 22, "The key at line 1 of the known hosts file cannot be decoded"},
      {"db.example " + key + "\r\n", "db.example", 22, "accepted"},
      {"db.example " + key, "db.example", 22, "accepted"},  // no final line break
      {"", "db.example", 22, "Unknown server key"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.file, c.host, c.port), c.verdict) << c.file;
}

TEST_F(BackupHostKey, OnlyKeysOfTheServersAlgorithmCountAndAnyDifferenceRefuses) {
  const std::string h = "[127.0.0.1]:2200 ";
  const auto line = [&](ssh_key k) { return h + public_text(k) + "\n"; };
  // The server's Ed25519 key beside an old RSA key of the name.
  EXPECT_EQ(verdict(line(rsa_) + line(server_), "127.0.0.1", 2200), "accepted");
  // Only a key of another algorithm: unknown, not changed.
  EXPECT_EQ(verdict(line(rsa_), "127.0.0.1", 2200), "Unknown server key");
  // Two RSA keys, one the server's: the other refuses it, at its own line.
  EXPECT_EQ(verdict(line(server_) + line(rsa_) + line(other_rsa_), "127.0.0.1", 2200, rsa_),
            "The server key changed at line 3");
  EXPECT_EQ(verdict("# first\n" + line(other_) + line(server_), "127.0.0.1", 2200),
            "The server key changed at line 2");
  // Another server's different key does not matter.
  EXPECT_EQ(verdict("[127.0.0.1]:2201 " + public_text(other_) + "\n" + line(server_), "127.0.0.1", 2200),
            "accepted");
}

TEST_F(BackupHostKey, UnreadableFilesAndLines) {
  const std::string key = public_text(server_);
  // No file at all: nothing listed.
  EXPECT_EQ(check_backup_host_key_in((dir_.path() / "none").string(), "h", 22, server_).error(),
            "Unknown server key");
  // A folder in its place cannot be opened as a file: nothing listed either.
  EXPECT_EQ(check_backup_host_key_in(dir_.path().string(), "h", 22, server_).error(), "Unknown server key");
  EXPECT_EQ(verdict("h " + key + "\nx \xff\xfe y z\n", "h", 22), "The known hosts file is not valid UTF-8 at line 2");
  // A key that does not decode fails on a line that names the server only.
  EXPECT_EQ(verdict("h ssh-ed25519 AAAA!!!!\n", "h", 22),
            "The key at line 1 of the known hosts file cannot be decoded");
  EXPECT_EQ(verdict("other ssh-ed25519 AAAA!!!!\nh " + key + "\n", "h", 22), "accepted");
}

TEST_F(BackupHostKey, TheFileIsTheHomeFolders) {
  const std::string key = public_text(server_);
  dv::test::write_file(dir_.path() / ".ssh" / "known_hosts", "[h]:2022 " + key + "\n");
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  setenv("HOME", dir_.path().c_str(), 1);
  auto r = check_backup_host_key("h", 2022, server_);
  auto unknown = check_backup_host_key("h", 2023, server_);
  if (old)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_TRUE(r) << (r ? "" : r.error());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown server key");
}

}  // namespace
}  // namespace dv::db::tunnels

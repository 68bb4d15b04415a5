// The SSH block is checked before anything is opened, in a fixed order, and
// only the field of the chosen login method counts.
#include <gtest/gtest.h>

#include "db/tunnels/ssh_tunnel.h"

namespace dv::db::tunnels {
namespace {

using dv::profiles::SessionConfig;
using dv::profiles::SshAuthMethod;
using dv::profiles::SshConfig;

// Everything but the SSH block is valid by default, so a row's error comes from the one value it
// spoils. The target host can be overridden for the check that comes after the SSH fields.
SessionConfig with_ssh(SshConfig ssh, std::string target = "db") {
  SessionConfig p;
  p.name = "n";
  p.host = std::move(target);
  p.ssh = std::move(ssh);
  return p;
}

TEST(SshTunnelChecks, RefusedBeforeConnecting) {
  const auto pw = SshAuthMethod::Password;
  const auto key = SshAuthMethod::PublicKey;
  struct Case {
    SessionConfig profile;
    std::string text;
  };
  SessionConfig no_block;
  no_block.host = "db";
  // Blank texts count as empty, and a missing value gives the same message as an empty one. The
  // fourth row has a key path but logs in by password, so it still fails for the password; the
  // sixth is the reverse, a password given with a key login.
  const Case cases[] = {
      {no_block, "SSH tüneli yapılandırması eksik (ssh bilgisi verilmeli)"},
      {with_ssh({"   ", 22, "u", pw, "p", {}, {}}), "SSH sunucusu adresi boş"},
      {with_ssh({"h", 22, " \t", pw, "p", {}, {}}), "SSH kullanıcı adı boş"},
      {with_ssh({"h", 22, "u", pw, std::nullopt, "/key", {}}), "SSH parolası boş"},
      {with_ssh({"h", 22, "u", pw, "", {}, {}}), "SSH parolası boş"},
      {with_ssh({"h", 22, "u", key, "p", std::nullopt, {}}), "SSH özel anahtar yolu boş"},
      {with_ssh({"h", 22, "u", key, {}, "", {}}), "SSH özel anahtar yolu boş"},
      {with_ssh({"h", 22, "u", pw, "p", {}, {}}, "  "), "Hedef veritabanı adresi (Host) boş"},
      {with_ssh({"", 22, "", pw, {}, {}, {}}, ""), "SSH sunucusu adresi boş"},  // the first check wins
  };
  for (const auto& c : cases) {
    auto r = start_ssh_tunnel(c.profile, {});
    ASSERT_FALSE(r);
    // Kind and exact text are both compared, so a failure from a real connection attempt could not
    // pass for one of these checks.
    EXPECT_EQ(r.error().kind(), DbErrorKind::SshTunnel);
    EXPECT_EQ(r.error().detail(), c.text);
  }
}

}  // namespace
}  // namespace dv::db::tunnels

// The family an administration command derives for its session: from the
// engine kind and the handle's version text, the server not asked again.
#include "commands/support/session_family.h"

#include <gtest/gtest.h>

#include "db/manager/manager.h"
#include "db/manager/unbuilt_engine.h"

namespace dv::commands {
namespace {

using dv::db::EngineKind;
using dv::db::ServerFlavour;

// Answers every connect with the profile's id.
class AcceptingEngine final : public dv::db::UnbuiltEngine {
 public:
  // The base class stands in for the rest of the engine. Connecting is overridden because the
  // manager needs an open session before a family can be derived for it.
  explicit AcceptingEngine(EngineKind k) : UnbuiltEngine(k) {}
  dv::db::DbResult<dv::db::ConnectionHandle> connect(const dv::profiles::SessionConfig& p) override {
    dv::db::ConnectionHandle h;
    // Using the profile's id as session id lets the test choose its sessions by name, "my" and
    // "pg", and build handles for them by hand.
    h.session_id = p.id;
    return h;
  }
};

TEST(SessionFamily, KindFlavourAndVersionOfTheHandle) {
  dv::db::DbManager m;
  m.set_engine(EngineKind::Mysql, std::make_unique<AcceptingEngine>(EngineKind::Mysql));
  m.set_engine(EngineKind::Postgres, std::make_unique<AcceptingEngine>(EngineKind::Postgres));
  dv::profiles::SessionConfig p;
  p.id = "my";
  p.name = "x";
  p.host = "h";
  p.db_type = EngineKind::Mysql;
  auto my = m.connect(p);
  ASSERT_TRUE(my) << my.error().message();
  p.id = "pg";
  p.db_type = EngineKind::Postgres;
  ASSERT_TRUE(m.connect(p));

  // A copy whose version text is edited in place. The session behind it stays the same, so the
  // differences seen below come from that text alone.
  auto handle = *my;
  // MariaDB servers may put "5.5.5-" in front of their real version. The flavour is recognised
  // from the name in the text, while the version is read from its start, so major is 5 and not 10.
  handle.server_version = "5.5.5-10.11.6-MariaDB-0+deb12u1";
  auto maria = session_family(m, handle);
  ASSERT_TRUE(maria) << maria.error().message();
  EXPECT_EQ(maria->kind, EngineKind::Mysql);
  EXPECT_EQ(maria->flavour, ServerFlavour::Mariadb);
  ASSERT_TRUE(maria->version);
  EXPECT_EQ(maria->version->major, 5u);

  // No version text: MySQL, a current server.
  handle.server_version.reset();
  // Without a text the kind alone decides, and the version stays empty instead of being filled
  // with a made-up number.
  auto mysql = session_family(m, handle);
  ASSERT_TRUE(mysql);
  EXPECT_EQ(mysql->flavour, ServerFlavour::Mysql);
  EXPECT_FALSE(mysql->version);

  // Session id and version text are all that is filled in: the engine kind comes from the
  // manager's session, and the numbers 16 and 4 are found behind the leading product name.
  dv::db::ConnectionHandle pg;
  pg.session_id = "pg";
  pg.server_version = "PostgreSQL 16.4 on x86_64";
  auto postgres = session_family(m, pg);
  ASSERT_TRUE(postgres);
  EXPECT_EQ(postgres->flavour, ServerFlavour::Postgresql);
  EXPECT_EQ(postgres->version->major, 16u);
  EXPECT_EQ(postgres->version->minor, 4u);

  dv::db::ConnectionHandle gone;
  gone.session_id = "gone";
  // An id the manager doesn't know can't be given a kind, so the call fails and names the id.
  EXPECT_EQ(session_family(m, gone).error().message(), "Oturum bulunamadı: gone");
}

}  // namespace
}  // namespace dv::commands

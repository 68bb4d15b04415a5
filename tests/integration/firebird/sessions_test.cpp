// Firebird sessions against the real server: connect, ping, disconnect,
// the texts of failed connects, and a session whose lock was left broken.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <regex>
#include <stdexcept>

#include "db/manager/manager.h"
#include "firebird_env.h"

namespace dv::db {
namespace {

using dv::test::FirebirdFixture;
using namespace std::chrono_literals;

// Follows a session from connect to its end through the handle that connect returns. ping,
// run_query and disconnect find the session by the id in that handle, so a second connect under
// one id takes the place of the first and an old handle keeps working. Failed connects are
// compared by kind and by full text where that text can be known beforehand, and session_count
// shows that they leave nothing behind. The last test goes through DbManager instead of the
// engine, to show that a Firebird profile reaches it.
TEST(FirebirdSessions, ConnectPingAndDisconnect) {
  DV_FIREBIRD_PROFILE(p);
  p.id = "fb-profile";
  FirebirdFixture f(p);
  EXPECT_EQ(f.h.session_id, "fb-profile");
  ASSERT_TRUE(f.h.server_version);
  // regex_match has to fit the whole text, so "3.0.10" passes while "3.0" or a longer banner
  // around the number fails.
  EXPECT_TRUE(std::regex_match(*f.h.server_version, std::regex("3\\.0\\.\\d+"))) << *f.h.server_version;
  // The bound is in milliseconds and lies in September 2020; a time kept in seconds, about 1.7e9,
  // would fall far below it.
  EXPECT_GT(f.h.connected_at_ms, 1600000000000u);
  EXPECT_TRUE(f.engine.ping(f.h));

  // A second connect of the same profile replaces the session.
  auto again = f.engine.connect(p);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->session_id, "fb-profile");
  // Replaced, not added: the count stays at 1, and the first handle still pings because it carries
  // the same id.
  EXPECT_EQ(f.engine.session_count(), 1u);
  EXPECT_TRUE(f.engine.ping(f.h));

  EXPECT_TRUE(f.engine.disconnect(f.h));
  EXPECT_TRUE(f.engine.disconnect(f.h));  // unknown now: still success
  EXPECT_FALSE(f.engine.ping(f.h));
  // ping can only answer false; a query on the same handle gives the reason, with the id in it.
  auto gone = f.engine.run_query(f.h, "SELECT 1 FROM RDB$DATABASE", std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Oturum bulunamadı: fb-profile");

  // Without an id every connect draws a new one.
  p.id.clear();
  // Both sessions are open at once, so equal ids would make the second replace the first.
  FirebirdFixture a(p), b(p);
  // The shape of a random (version 4) UUID: the third group starts with 4, the fourth with 8, 9, a
  // or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a.h.session_id, uuid)) << a.h.session_id;
  EXPECT_NE(a.h.session_id, b.h.session_id);
}

TEST(FirebirdSessions, FailedConnectsSayWhy) {
  DV_FIREBIRD_PROFILE(p);
  const std::string address = p.host + ":" + std::to_string(*p.port);
  // Each case alters its own copy of a profile that works, so just one thing is wrong at a time.
  struct Case {
    const char* what;
    std::function<void(profiles::SessionConfig&)> change;
    DbErrorKind kind;
    std::string message;
  } cases[] = {
      {"wrong password", [](auto& q) { *q.password += "x"; }, DbErrorKind::Connection,
       "Bağlantı kurulamadı: " + address +
           ": sql error -1: Your user name and password are not defined. Ask your database administrator to set "
           "up a Firebird login."},
      {"blank database", [](auto& q) { q.database = "  \t"; }, DbErrorKind::Connection,
       "Bağlantı kurulamadı: Firebird/Interbase için veritabanı adı (database) zorunludur"},
      {"no database", [](auto& q) { q.database.reset(); }, DbErrorKind::Connection,
       "Bağlantı kurulamadı: Firebird/Interbase için veritabanı adı (database) zorunludur"},
      {"refused port", [](auto& q) { q.port = 1; }, DbErrorKind::Connection,
       "Bağlantı kurulamadı: " + p.host +
           ":1 adresinde yanıt veren bir sunucu yok (sunucu çalışmıyor ya da port yanlış olabilir); istemcinin "
           "iletisi: io error: Connection refused"},
  };
  FirebirdFixture f(p);
  for (const auto& c : cases) {
    auto q = p;
    c.change(q);
    auto r = f.engine.connect(q);
    // Ends the whole test on an unexpected success, since the lines below read r.error(), which a
    // success does not have.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), c.kind) << c.what;
    EXPECT_EQ(r.error().message(), c.message) << c.what;
  }
  // An unknown database: the server's own text after the address.
  auto q = p;
  q.database = *p.database + ".missing";
  auto r = f.engine.connect(q);
  ASSERT_FALSE(r);
  // rfind with start 0 can match only at the front, so this asks whether the message starts with
  // the text; the server's wording after it is left open.
  EXPECT_EQ(r.error().message().rfind("Bağlantı kurulamadı: " + address + ": sql error ", 0), 0u) << r.error().message();
  EXPECT_NE(r.error().message().find(".missing"), std::string::npos) << r.error().message();
  EXPECT_EQ(f.engine.session_count(), 1u);  // only the fixture's own session
}

TEST(FirebirdSessions, ASilentServerTimesOutAfterAtLeastThreeSeconds) {
  DV_FIREBIRD_PROFILE(p);
  // A listener that never answers: the kernel completes the TCP handshake.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname below writes the chosen port
  // back into a.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // accept is never called: a finished handshake waits in this queue, so the client gets connected
  // and then hears nothing.
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  p.host = "127.0.0.1";
  p.port = ntohs(a.sin_port);
  p.timeout = 0;  // counts as 3 s
  // An engine without the fixture, which would bring a session of its own and spoil the count of 0
  // below.
  firebird::FirebirdEngine engine;
  const auto start = std::chrono::steady_clock::now();
  auto r = engine.connect(p);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DbErrorKind::Timeout);
  EXPECT_EQ(r.error().message(), "Bağlantı zaman aşımına uğradı");
  EXPECT_GE(took, 3s);
  // Two full waits of 3 s in a row would reach 6 s and fail here.
  EXPECT_LT(took, 6s);
  EXPECT_EQ(engine.session_count(), 0u);
  ::close(fd);
}

TEST(FirebirdSessions, AnOperationThatFailsInsideBreaksItsSessionForGood) {
  DV_FIREBIRD_PROFILE(p);
  p.id = "fb-broken";
  FirebirdFixture f(p);
  // The return type is spelled out because a body that only throws would be deduced as void. The
  // exception comes back as an error result and does not leave with_session.
  auto boom = f.engine.with_session(f.h.session_id, [](firebird::FirebirdClient&) -> DbResult<int> {
    throw std::runtime_error("boom");
  });
  ASSERT_FALSE(boom);
  EXPECT_EQ(boom.error().message(), "Bilinmeyen hata: görev iptal edildi: boom");
  EXPECT_FALSE(f.engine.ping(f.h));
  // The broken session is still found: the answer is about its lock, not the "Oturum bulunamadı"
  // that a removed session gives.
  auto later = f.engine.run_query(f.h, "SELECT 1 FROM RDB$DATABASE", std::nullopt);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message(),
            "Bilinmeyen hata: bağlantı kilidi alınamadı: poisoned lock: another task failed inside");
  // A new connect of the profile replaces the broken session.
  auto fresh = f.engine.connect(p);
  ASSERT_TRUE(fresh);
  f.h = *fresh;
  EXPECT_TRUE(f.engine.ping(f.h));
}

}  // namespace
}  // namespace dv::db

namespace dv::db {
namespace {

TEST(FirebirdSessions, TheManagerRoutesFirebirdProfilesToTheEngine) {
  DV_FIREBIRD_PROFILE(p);
  DbManager m;
  auto h = m.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->net_type, NetType::Tcp);
  auto text = m.run_query_json(*h, "SELECT 1 AS ONE FROM RDB$DATABASE", std::nullopt);
  ASSERT_TRUE(text) << text.error().message();
  // Only the front of the JSON is compared, up to affected_rows; what follows can differ from run
  // to run.
  EXPECT_EQ(text->rfind("{\"columns\":[{\"name\":\"ONE\",\"data_type\":\"BIGINT\"}],\"rows\":[[1]],\"affected_rows\":1,", 0),
            0u)
      << *text;
  EXPECT_TRUE(m.disconnect(*h));
}

}  // namespace
}  // namespace dv::db

// The wire client against the two private Firebird 3 servers: the main one
// (Srp256 first, wire encryption required) and one that knows only Srp.
#include <gtest/gtest.h>

#include <cstdlib>

#include "firebird_wire/fetch.h"
#include "firebird_wire/transaction.h"
#include "support/test_servers.h"

namespace fbw = dv::firebird_wire;
using namespace std::chrono_literals;

namespace {

struct Server {
  std::string host, port, user, password, database;
};

// One attached client with a helper to run statements.
class Session {
 public:
  explicit Session(fbw::WireClient c) : client(std::move(c)) {}
  ~Session() { fbw::detach_on_drop(client, {}, std::nullopt); }

  uint32_t begin() {
    auto t = fbw::start_transaction(client);
    EXPECT_TRUE(t) << t.error().text();
    return t ? *t : 0;
  }
  void commit(uint32_t t) {
    auto r = fbw::transaction_op(client, t, fbw::TransactionEnd::Commit);
    EXPECT_TRUE(r) << r.error().text();
  }
  // Runs SQL in its own transaction; rows of a select.
  std::vector<fbw::FbRow> run(const std::string& sql, std::vector<fbw::FbValue> params = {}) {
    uint32_t t = begin();
    std::vector<fbw::FbRow> rows;
    auto st = fbw::prepare_statement(client, t, sql);
    EXPECT_TRUE(st) << sql << ": " << st.error().text();
    if (!st) return rows;
    auto n = fbw::execute_statement(client, t, *st, std::move(params));
    EXPECT_TRUE(n) << sql << ": " << n.error().text();
    if (n && st->kind == fbw::StatementKind::Select) {
      for (;;) {
        auto row = fbw::fetch_row_batch(client, t, *st);
        EXPECT_TRUE(row) << row.error().text();
        if (!row || !*row) break;
        rows.push_back(std::move(**row));
      }
    }
    (void)fbw::free_statement(client, st->handle, fbw::FreeOption::Drop);
    commit(t);
    return rows;
  }
  fbw::WireClient client;
};

#define FB_SERVER(var, port_key, db_key)                   \
  DV_SERVER_VALUE(var##_host, "DV_FIREBIRD_HOST");          \
  DV_SERVER_VALUE(var##_port, port_key);                    \
  DV_SERVER_VALUE(var##_user, "DV_FIREBIRD_USER");          \
  DV_SERVER_VALUE(var##_pw, "DV_FIREBIRD_PASSWORD");        \
  DV_SERVER_VALUE(var##_db, db_key);                        \
  Server var{var##_host, var##_port, var##_user, var##_pw, var##_db}

fbw::FbResult<fbw::WireClient> attach(const Server& s, std::string_view user, std::string_view password,
                                      fbw::ConnectOptions co = {}) {
  return fbw::attach_database(s.host, uint16_t(std::stoi(s.port)), s.database, user, password, {}, co);
}

std::string text_of(const fbw::FbColumn& c) {
  if (auto* s = std::get_if<std::string>(&c.value)) return *s;
  return "<not text>";
}

}  // namespace

TEST(FirebirdWire, AttachesWithSrp256AndRequiredEncryption) {
  FB_SERVER(s, "DV_FIREBIRD_PORT", "DV_FIREBIRD_DATABASE");
  // A lower-case user logs in as SYSDBA.
  auto c = attach(s, "sysdba", s.password);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_TRUE(c->connection->stream().enciphered());
  EXPECT_EQ(c->connection->version(), fbw::ProtocolVersion::V13);
  Session ses(std::move(*c));
  auto rows = ses.run(
      "SELECT MON$AUTH_METHOD, CURRENT_USER FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text_of(rows[0][0]), "Srp256");
  EXPECT_EQ(text_of(rows[0][1]), "SYSDBA");
}

TEST(FirebirdWire, AttachesWithSrpOnlyServer) {
  FB_SERVER(s, "DV_FIREBIRD_SRP_PORT", "DV_FIREBIRD_SRP_DATABASE");
  auto c = attach(s, s.user, s.password);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_TRUE(c->connection->stream().enciphered());
  Session ses(std::move(*c));
  auto rows = ses.run(
      "SELECT MON$AUTH_METHOD FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text_of(rows[0][0]), "Srp");
}

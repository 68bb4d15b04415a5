// A scripted Firebird peer on a socket pair, for what a Firebird 3 server
// will not send: old protocols, INT128 columns, too many rows, endless empty
// batches, replies cut into pieces, deferred errors.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "firebird_wire/fetch.h"
#include "firebird_wire/transaction.h"
#include "firebird_wire/wire_op.h"

namespace fbw = dv::firebird_wire;
using fbw::Bytes;
using fbw::XdrWriter;

namespace {

// Answers each request it receives with the next scripted reply, written in
// pieces of CHUNK bytes (1 splits every word).
class Peer {
 public:
  // Both ends of one socket pair live here. The client end, fds[0], is handed on through client()
  // or client_fd() and is not closed by this class; the peer thread reads and writes on fds[1].
  explicit Peer(size_t chunk = 65536) : chunk_(chunk) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    client_fd_ = fds[0];
    fd_ = fds[1];
  }
  // The thread is joined before its descriptor is closed, since it still reads and polls fd_ until
  // the script and the quiet period are over. Declare the client after the Peer, so that it goes
  // first and a thread waiting for a request sees the stream end.
  ~Peer() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  // Each reply is sent once a request has arrived; an empty one closes the
  // peer at once.
  void script(std::vector<Bytes> replies) {
    // The thread owns its copy of the replies but appends to the shared received_ without a lock,
    // so a test calls join() before it looks there.
    thread_ = std::thread([this, replies = std::move(replies)] {
      for (const Bytes& r : replies) {
        // This check comes before the recv, so an empty entry ends the script without waiting for
        // another request.
        if (r.empty()) break;
        uint8_t buf[65536];
        // One recv counts as one request, whatever number of packets it holds. Answers to
        // operations the client sends together must therefore be one script entry, put together
        // with join().
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return;
        received_.insert(received_.end(), buf, buf + n);
        for (size_t at = 0; at < r.size(); at += chunk_) {
          size_t len = std::min(chunk_, r.size() - at);
          // If the client has already closed its end, MSG_NOSIGNAL turns the signal that would
          // kill the test process into an error return, and the thread simply stops.
          if (::send(fd_, r.data() + at, len, MSG_NOSIGNAL) <= 0) return;
          // With tiny pieces, giving up the processor lets the client run between sends, so it is
          // likelier to see a word that has only partly arrived.
          if (chunk_ < 16) std::this_thread::yield();
        }
      }
      // Collect what the client still sends (a teardown, say) for a moment.
      ::shutdown(fd_, SHUT_WR);
      // The write side is shut by now, so a client that wants more than was scripted reads end of
      // stream instead of hanging. The loop ends when the client closes or stays quiet for 300 ms,
      // which is also what a join() costs while the client is still open.
      for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 300) <= 0) break;
        uint8_t buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        received_.insert(received_.end(), buf, buf + n);
      }
    });
  }
  // Skips the handshake: the connection is built directly on the socket with the protocol version
  // the test wants and a made-up database handle. The descriptor is handed over here, so call it
  // once per Peer.
  fbw::WireClient client(fbw::ProtocolVersion v) {
    fbw::WireClient c;
    c.connection.emplace(fbw::WireStream::adopt(client_fd_, {}), v);
    c.database_handle = 1;
    return c;
  }
  int client_fd() const { return client_fd_; }
  // After this the thread is no longer joinable, which the destructor checks before joining again.
  void join() { thread_.join(); }
  Bytes received_;

 private:
  size_t chunk_;
  int fd_ = -1, client_fd_ = -1;
  std::thread thread_;
};

// A response packet: operation 9, handle, 64-bit id, length-prefixed data padded to four bytes,
// then a status vector that is just its terminating 0. Without data that is 4 + 4 + 8 + 4 + 4 = 24
// bytes.
Bytes ok(uint32_t handle = 0, Bytes data = {}, uint64_t id = 0) {
  XdrWriter w;
  w.u32(9).u32(handle).u64(id).opaque(fbw::ByteView(data)).u32(0);
  return w.take();
}
// The same packet as ok(), but its status vector holds an error: 1 introduces the code, the code
// follows, and 0 ends the vector.
Bytes error_response(uint32_t code) {
  XdrWriter w;
  w.u32(9).u32(0).u64(0).opaque("").u32(1).u32(code).u32(0);
  return w.take();
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Information buffer of a select of COLUMNS (type, alias).
Bytes prepare_info(std::vector<std::pair<int16_t, std::string>> columns) {
  // Items in this buffer are a code byte, a two-byte length and a value, both low byte first,
  // unlike the big-endian words of the packets around it. The column count fills one byte, so keep
  // it below 256. One column named N gives 23 bytes here, 40 for the column and 1 at the end, 64
  // in all.
  Bytes b = {21, 4, 0, 1, 0, 0, 0, 5, 7, 4, 0, 0, 0, 0, 0, 4, 7, 4, 0, uint8_t(columns.size()), 0, 0, 0};
  uint32_t seq = 1;
  for (auto& [type, alias] : columns) {
    auto word = [&](uint8_t item, uint32_t v) {
      b.insert(b.end(), {item, 4, 0, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    word(9, seq++);
    // Firebird marks a nullable column in the low bit of its type, so 580 is sent as 581. The
    // tests still expect 580 in the rows, which shows that the client strips the bit.
    word(11, uint32_t(uint16_t(type + 1)));
    word(12, type == 520 ? 1 : 0);  // blobs here are text
    word(13, 0);
    word(14, type == 448 ? 20 : 8);
    // The high byte of the alias length is fixed at 0, so aliases must be shorter than 256 bytes.
    b.insert(b.end(), {19, uint8_t(alias.size()), 0});
    b.insert(b.end(), alias.begin(), alias.end());
    // An 8 closes the description of one column; the 1 after the loop closes the whole buffer.
    b.push_back(8);
  }
  b.push_back(1);
  return b;
}

// Preparing takes two answers in one exchange: the first gives the new statement its handle, 5,
// and the second carries the column description.
Bytes prepared(std::vector<std::pair<int16_t, std::string>> columns) {
  return join({ok(5), ok(0, prepare_info(std::move(columns)))});
}
// Executing also reads two answers. The data of the second is an information buffer with nothing
// in it but the end byte.
Bytes executed() { return join({ok(), ok(0, Bytes{1})}); }

// One row packet, protocol 13, of int64 values (no nulls).
Bytes row13(std::initializer_list<int64_t> values) {
  // Operation 66 with status 0 and count 1 announces one row. The null bitmap has one bit per
  // column and is padded to whole words: 1 to 32 values take 4 bytes, 33 take 8. A row of one
  // value is 12 + 4 + 8 = 24 bytes.
  XdrWriter w;
  w.u32(66).u32(0).u32(1);
  size_t bitmap = (values.size() + 7) / 8;
  for (size_t i = 0; i < (bitmap + 3) / 4 * 4; ++i) w.bytes().push_back(0);
  for (int64_t v : values) w.u64(uint64_t(v));
  return w.take();
}
// The count of 0 says that no row follows. Status 0 ends this batch while the cursor stays open,
// so the client asks again; status 100 ends the cursor.
Bytes batch_end(uint32_t status) {
  XdrWriter w;
  w.u32(66).u32(status).u32(0);
  return w.take();
}

struct Statement {
  fbw::WireClient client;
  fbw::PreparedStatement st;
};

}  // namespace

TEST(FbPeer, RepliesSplitAtEveryByteParseAsOne) {
  Peer peer(1);
  // A dummy op before the reply, then two deferred frees' replies.
  peer.script({join({XdrWriter().u32(71).take(), ok(), ok(0, Bytes{1, 2, 3}), XdrWriter().u32(71).take(), ok(42, Bytes{9})})});
  auto c = peer.client(fbw::ProtocolVersion::V13);
  // Neither free waits for its answer. Both answers are still owed when the transaction starts,
  // and that call has to read past them, and past the two dummy packets, to reach handle 42.
  ASSERT_TRUE(fbw::free_statement(c, 1, fbw::FreeOption::Drop));
  ASSERT_TRUE(fbw::free_statement(c, 2, fbw::FreeOption::Close));
  auto t = fbw::start_transaction(c);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(*t, 42u);
  // A count left above zero would make the next request skip its own answer.
  EXPECT_EQ(c.connection->deferred_replies, 0u);
}

TEST(FbPeer, DeferredErrorIsReportedAndTheExpectedReplyStillRead) {
  Peer peer;
  // The error answers the free and ok(7) the transaction start. The second entry answers the
  // rollback of transaction 7; if the client did not send one, the second start would receive that
  // entry and report handle 0 instead of 9.
  peer.script({join({error_response(335544580), ok(7)}), ok(), ok(9)});
  auto c = peer.client(fbw::ProtocolVersion::V13);
  ASSERT_TRUE(fbw::free_statement(c, 1, fbw::FreeOption::Drop));
  auto t = fbw::start_transaction(c);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "Table unknown");
  // The transaction it did start was rolled back; the next request gets its own reply.
  auto t2 = fbw::start_transaction(c);
  ASSERT_TRUE(t2) << t2.error().text();
  EXPECT_EQ(*t2, 9u);
}

TEST(FbPeer, FailedAllocationLeavesNoStaleReply) {
  Peer peer;
  // Allocation and prepare travel together, so both errors arrive for one call. The first is
  // reported, and the second must still be read, or the transaction start below would take it for
  // its own answer.
  peer.script({join({error_response(335544580), error_response(335544569)}), ok(11)});
  auto c = peer.client(fbw::ProtocolVersion::V13);
  auto st = fbw::prepare_statement(c, 1, "SELECT 1 FROM RDB$DATABASE");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "Table unknown");
  auto t = fbw::start_transaction(c);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(*t, 11u);
}

TEST(FbPeer, RejectionsAndClosedStreams) {
  {
    Peer peer;
    // Operation 4 arrives where a response is expected. Its text carries a name, while the unknown
    // code 200 in the next block is reported as a bare number.
    peer.script({XdrWriter().u32(4).take()});
    auto c = peer.client(fbw::ProtocolVersion::V13);
    auto t = fbw::start_transaction(c);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), "error: Connection rejected with code 4 (Reject)");
    // Out of step now: refused without reading anything.
    EXPECT_EQ(fbw::start_transaction(c).error().message, fbw::kConnectionBroken);
  }
  {
    Peer peer;
    peer.script({XdrWriter().u32(200).take()});
    auto c = peer.client(fbw::ProtocolVersion::V13);
    EXPECT_EQ(fbw::start_transaction(c).error().message, "Connection rejected with code 200");
  }
  {
    Peer peer;
    // Ten of the 24 bytes leave the operation, the handle and two bytes of the id, so the stream
    // ends inside a field.
    Bytes half = ok(3);
    half.resize(10);
    peer.script({half, {}});
    auto c = peer.client(fbw::ProtocolVersion::V13);
    EXPECT_EQ(fbw::start_transaction(c).error().text(), "error: Connection closed by the server");
  }
  // A client that never had a connection gets its own error, different from that of a broken one.
  fbw::WireClient none;
  EXPECT_EQ(fbw::start_transaction(none).error().message, fbw::kNotConnected);
}

namespace {

// Brings a statement to the point where rows can be fetched. The peer's script must begin with
// prepared() and executed(); what follows answers the fetches. The transaction handle 1 is made
// up.
Statement prepare_on(Peer& peer, fbw::ProtocolVersion v) {
  Statement s{peer.client(v), {}};
  auto st = fbw::prepare_statement(s.client, 1, "SELECT");
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns one; hence the check before the result is moved.
  EXPECT_TRUE(st) << st.error().text();
  if (st) s.st = std::move(*st);
  auto n = fbw::execute_statement(s.client, 1, s.st, {});
  EXPECT_TRUE(n) << n.error().text();
  return s;
}

}  // namespace

TEST(FbPeer, FetchesInt128AndBatchesAsAsked) {
  ::setenv("FB_FETCH_BATCH", "2", 1);
  XdrWriter big;
  big.u32(66).u32(0).u32(1).u32(0);  // bitmap of one column, padded
  // A 128-bit value travels as two 64-bit halves, high half first. A high half of all ones and a
  // low half ending in FE is -2 in two's complement.
  big.u64(0xFFFFFFFFFFFFFFFFull).u64(0xFFFFFFFFFFFFFFFEull);  // -2
  Peer peer;
  // The first batch holds one row though two were asked for, and ends with status 0, so the second
  // fetch must send a new request. That request gets the last entry.
  peer.script({prepared({{32752, "BIG"}}), executed(), join({big.take(), batch_end(0)}), batch_end(100)});
  auto s = prepare_on(peer, fbw::ProtocolVersion::V13);
  auto r = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(*r);
  EXPECT_EQ(std::get<__int128>((**r)[0].value), __int128(-2));
  EXPECT_EQ((**r)[0].sql_type, 32752u);
  // A lone end-of-cursor packet answers the second fetch.
  auto end = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  // The end of the cursor is remembered in the statement. Another request would find the stream
  // closed and return an error here.
  EXPECT_FALSE(*fbw::fetch_row_batch(s.client, 1, s.st));  // nothing more is sent
  ::unsetenv("FB_FETCH_BATCH");
}

TEST(FbPeer, DecfloatColumnsAreRefusedAtPrepare) {
  Peer peer;
  // The column goes out as 32763, yet the message must name 32762, the type without the nullable
  // bit. The script stops after the prepare because nothing is executed.
  peer.script({prepared({{32762, "DF"}})});
  auto c = peer.client(fbw::ProtocolVersion::V13);
  auto st = fbw::prepare_statement(c, 1, "SELECT");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "Unsupported column type (32762)");
}

TEST(FbPeer, MoreRowsThanAskedFailsAndBreaksTheConnection) {
  ::setenv("FB_FETCH_BATCH", "2", 1);
  Peer peer;
  // The third row is one above the limit of 2 set in the environment. It and the batch end would
  // otherwise lie in the stream and be taken for the answer to a later request, so the connection
  // has to be given up.
  peer.script({prepared({{580, "N"}}), executed(), join({row13({1}), row13({2}), row13({3}), batch_end(0)})});
  auto s = prepare_on(peer, fbw::ProtocolVersion::V13);
  auto r = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "server sent more rows than requested in op_fetch");
  EXPECT_TRUE(s.client.connection->broken());
  ::unsetenv("FB_FETCH_BATCH");
}

TEST(FbPeer, EndlessEmptyBatchesStopAfterALimit) {
  Peer peer;
  std::vector<Bytes> script = {prepared({{580, "N"}}), executed()};
  // Each of these answers one fetch request. The client must stop by itself within 1001 of them;
  // if it went on, it would meet the closed stream and the message would differ.
  for (int i = 0; i < 1001; ++i) script.push_back(batch_end(0));
  peer.script(script);
  auto s = prepare_on(peer, fbw::ProtocolVersion::V13);
  auto r = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "fetch: too many empty batches without end of cursor");
}

TEST(FbPeer, OldProtocolRowsWithNullIndicators) {
  // Protocol 12: value then indicator; a null varying still carries its bytes.
  XdrWriter row;
  row.u32(66).u32(0).u32(1);
  // The text takes its length word, 7 bytes and 1 of padding, and the indicator 1 after it makes
  // the column null. The client has to read the bytes all the same, or the next column would start
  // in the wrong place.
  row.opaque("skipped").u32(1);
  row.u64(7).u32(0);
  // A boolean is one byte padded to a word. The value 2 checks that the client does not treat
  // every nonzero byte as true.
  row.bytes().insert(row.bytes().end(), {2, 0, 0, 0});
  row.u32(0);
  // Pieces of 3 bytes keep falling out of step with the four-byte words.
  Peer peer(3);
  peer.script({prepared({{448, "S"}, {580, "N"}, {32764, "B"}}), executed(), join({row.take(), batch_end(100)})});
  auto s = prepare_on(peer, fbw::ProtocolVersion::V12);
  auto r = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(*r);
  EXPECT_TRUE(std::holds_alternative<fbw::FbNull>((**r)[0].value));
  EXPECT_EQ(std::get<int64_t>((**r)[1].value), 7);
  EXPECT_EQ(std::get<bool>((**r)[2].value), false);  // only 1 is true
  // Status 100 came in the same batch as the row, so this call has to answer from the statement
  // without a request.
  EXPECT_FALSE(*fbw::fetch_row_batch(s.client, 1, s.st));
}

TEST(FbPeer, AcceptOnOldProtocolNeedsNoAuthentication) {
  for (uint32_t wire : {10u, 0xFFFF800Bu, 0xFFFF800Cu}) {
    Peer peer;
    peer.script({XdrWriter().u32(3).u32(wire).u32(1).u32(5).take()});
    fbw::ConnectOptions o;
    // The descriptor is adopted directly, not through client(), because here the handshake itself
    // is under test.
    auto c = fbw::authenticate_on(fbw::WireStream::adopt(peer.client_fd(), {}), "db", "sysdba", "pw",
                                  fbw::Charset::utf8(), o);
    ASSERT_TRUE(c) << c.error().text();
    // The enumerators of ProtocolVersion have the numbers of the wire as their values, so the
    // accepted version compares without a table.
    EXPECT_EQ(uint32_t(c->version()), wire);
    EXPECT_FALSE(c->stream().enciphered());
    EXPECT_FALSE(c->pending_auth);
    peer.join();
    EXPECT_EQ(fbw::load_be32(peer.received_.data()), 1u);  // op_connect
  }
}

TEST(FbPeer, ConnectRejectionsAndBadReplies) {
  struct Case {
    Bytes reply;
    const char* text;
  };
  // Builds a conditional accept that names the given plugin, so that a name the client does not
  // support can be tried.
  auto cond = [](std::string plugin) {
    XdrWriter w;
    w.u32(98).u32(0xFFFF800D).u32(1).u32(5).opaque("").opaque(plugin).u32(1).opaque("");
    return w.take();
  };
  // The second version is one above 0xFFFF800D, the highest used in these tests. The message
  // prints it as an unsigned decimal: 0xFFFF800E is 4294934542.
  const Case cases[] = {
      {XdrWriter().u32(4).take(), "error: Connection rejected with code 4 (Reject)"},
      {XdrWriter().u32(3).u32(0xFFFF800E).u32(1).u32(5).take(),
       "error: No discriminant in enum `ProtocolVersion` matches the value `4294934542`"},
      {cond("Legacy_Auth"), "error: Invalid auth plugin: Legacy_Auth"},
      {error_response(335544472),
       "sql error -1: Your user name and password are not defined. Ask your database administrator to set up a "
       "Firebird login."},
  };
  for (const Case& k : cases) {
    Peer peer(2);
    peer.script({k.reply});
    auto c = fbw::authenticate_on(fbw::WireStream::adopt(peer.client_fd(), {}), "db", "u", "p",
                                  fbw::Charset::utf8());
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(), k.text);
  }
}

TEST(FbPeer, ContAuthExchangesAreBounded) {
  auto ask = [] {
    XdrWriter w;
    w.u32(92).opaque("").opaque("Srp").opaque("Srp256,Srp").opaque("");
    return w.take();
  };
  XdrWriter first;
  first.u32(98).u32(0xFFFF800D).u32(1).u32(5).opaque("").opaque("Srp").u32(0).opaque("");
  std::vector<Bytes> script = {first.take()};
  // More questions than the limit of 3 allows, so the script cannot run dry first and hide the
  // limit behind a closed stream.
  for (int i = 0; i < 20; ++i) script.push_back(ask());
  Peer peer;
  peer.script(script);
  fbw::ConnectOptions o;
  o.max_auth_exchanges = 3;
  auto c = fbw::authenticate_on(fbw::WireStream::adopt(peer.client_fd(), {}), "db", "u", "p",
                                fbw::Charset::utf8(), o);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, "too many authentication exchanges with the server");
}

TEST(FbPeer, AcceptDataLeavesTheProofToTheAttach) {
  // Two fields, each with a two-byte length, low byte first: the salt "ss" and the server's public
  // key as hex digits. "05" decodes to the single byte 5 expected below.
  Bytes srp = {2, 0, 's', 's', 2, 0, '0', '5'};
  XdrWriter w;
  w.u32(94).u32(0xFFFF800D).u32(1).u32(5).opaque(fbw::ByteView(srp)).opaque("Srp256").u32(0).opaque("");
  Peer peer;
  peer.script({w.take()});
  auto c = fbw::authenticate_on(fbw::WireStream::adopt(peer.client_fd(), {}), "db", "u", "p",
                                fbw::Charset::utf8());
  ASSERT_TRUE(c) << c.error().text();
  // The handshake returns successfully with the server's data kept for the attach, and the stream
  // is still in the clear at this point.
  ASSERT_TRUE(c->pending_auth);
  EXPECT_EQ(c->pending_auth->kind, fbw::AuthPluginKind::Srp256);
  EXPECT_EQ(c->pending_auth->data.public_key, (Bytes{5}));
  EXPECT_FALSE(c->stream().enciphered());
}

TEST(FbPeer, TeardownSendsFreesRollbackAndDetachInOrder) {
  Peer peer;
  // The two frees and the rollback get their answers in one entry; the detach is a second
  // exchange.
  peer.script({join({ok(), ok(), ok()}), ok()});
  auto c = peer.client(fbw::ProtocolVersion::V13);
  fbw::detach_on_drop(c, {3, 4}, 8u);
  EXPECT_FALSE(c.connection);
  peer.join();
  std::vector<uint32_t> ops;
  for (size_t at = 0; at + 4 <= peer.received_.size();) {
    uint32_t code = fbw::load_be32(peer.received_.data() + at);
    ops.push_back(code);
    // A free is 12 bytes (operation, handle, option), while the rollback and the detach are 8
    // (operation, handle). An operation of another size would throw the walk out of step and spoil
    // the comparison.
    at += code == 67 ? 12 : 8;
  }
  EXPECT_EQ(ops, (std::vector<uint32_t>{67, 67, 31, 21}));
}

TEST(FbPeer, BadTextMidBatchIsReportedAfterTheBatchIsRead) {
  XdrWriter bad;
  // The row is complete on the wire, so the bad byte is a matter of content and not of framing. It
  // follows "o" and "k", hence index 2 in the message.
  bad.u32(66).u32(0).u32(1).u32(0).opaque("ok\xff");
  XdrWriter good;
  good.u32(66).u32(0).u32(1).u32(0).opaque("fine");
  Peer peer(5);
  peer.script({prepared({{448, "S"}}), executed(), join({bad.take(), good.take(), batch_end(0)}), ok(77)});
  auto s = prepare_on(peer, fbw::ProtocolVersion::V13);
  auto r = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Found column with an invalid UTF-8 string: invalid utf-8 sequence of 1 bytes from index 2");
  // The rest of the batch was read: the next request gets its own reply.
  auto t = fbw::start_transaction(s.client);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(*t, 77u);
}

TEST(FbPeer, DeferredErrorBeforeABatchIsReportedAfterTheBatchIsRead) {
  Peer peer;
  peer.script({prepared({{580, "N"}}), executed(),
               join({error_response(335544580), row13({1}), row13({2}), batch_end(0)}), ok(77)});
  auto s = prepare_on(peer, fbw::ProtocolVersion::V13);
  // The free must come after prepare_on(), or the prepare would read the scripted error. Its error
  // now stands before the rows of the fetch.
  ASSERT_TRUE(fbw::free_statement(s.client, 4, fbw::FreeOption::Drop));
  auto r = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Table unknown");
  // The two rows that followed the error were read to clear the stream, but they must not stay
  // behind for a later fetch.
  EXPECT_TRUE(s.st.rows.empty());
  // The whole batch was read: the next request gets its own reply.
  auto t = fbw::start_transaction(s.client);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(*t, 77u);
}

TEST(FbPeer, TextBlobsAreReadAfterTheBatchAndChecked) {
  XdrWriter row;
  row.u32(66).u32(0).u32(1).u32(0).u64(0x0102030405060708ull);
  // Segments have a two-byte length, low byte first: "abc", then C3 28. C3 opens a two-byte
  // character and 28 cannot continue it. Index 3 counts from the start of the joined blob; within
  // its own segment the byte would be at 0.
  Bytes segments = {3, 0, 'a', 'b', 'c', 2, 0, 0xC3, 0x28};
  Peer peer;
  // After the batch come the three answers for the blob, in the order of the requests: open
  // (handle 9), read the segments, close.
  peer.script({prepared({{520, "T"}}), executed(), join({row.take(), batch_end(100)}), ok(9),
               ok(2, segments), ok()});
  auto s = prepare_on(peer, fbw::ProtocolVersion::V13);
  EXPECT_TRUE(s.st.has_blob);
  auto r = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Found column with an invalid UTF-8 string: invalid utf-8 sequence of 1 bytes from index 3");
  // The failed conversion does not undo what the batch said about the cursor.
  EXPECT_TRUE(s.st.end_of_cursor);
}

TEST(FbPeer, ServerErrorInsteadOfRowsKeepsTheStreamInStep) {
  Peer peer;
  // A plain response takes the place of the row packets. Being complete, it leaves nothing unread,
  // so the connection can go on, unlike after a timeout or surplus rows.
  peer.script({prepared({{580, "N"}}), executed(), error_response(335544580), ok(5)});
  auto s = prepare_on(peer, fbw::ProtocolVersion::V13);
  auto r = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, fbw::FirebirdError::Kind::Sql);
  EXPECT_FALSE(s.client.connection->broken());
  EXPECT_TRUE(fbw::start_transaction(s.client));
}

TEST(FbPeer, SilentServerTimesOutAndBreaksTheConnection) {
  // No Peer here: the other end is held open and never written to, so the read has to wait out the
  // 200 ms rather than see the stream end.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  fbw::SocketTimeouts t;
  t.io = std::chrono::milliseconds(200);
  fbw::WireClient c;
  c.connection.emplace(fbw::WireStream::adopt(fds[0], t), fbw::ProtocolVersion::V13);
  auto r = fbw::start_transaction(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "io error: Connection timed out");
  // An answer that came late would be taken for that of the next request, so the connection cannot
  // be used again.
  EXPECT_TRUE(c.connection->broken());
  ::close(fds[1]);
}

TEST(FbPeer, CondAcceptWithoutDataAsksAgainWithTheSameKey) {
  XdrWriter first;
  first.u32(98).u32(0xFFFF800D).u32(1).u32(5).opaque("").opaque("Srp").u32(0).opaque("");
  Bytes srp = {2, 0, 's', 's', 2, 0, '0', '5'};
  XdrWriter answer;
  answer.u32(92).opaque(fbw::ByteView(srp)).opaque("Srp").opaque("Srp256,Srp").opaque("");
  Peer peer;
  // The last entry refuses the login, which ends the exchange right after the proof; what matters
  // is what the client sent up to then.
  peer.script({first.take(), answer.take(), error_response(335544472)});
  fbw::ConnectOptions o;
  o.client_secret = fbw::SrpSecret{};
  (*o.client_secret)[31] = 3;  // a = 3: A = 8
  auto c = fbw::authenticate_on(fbw::WireStream::adopt(peer.client_fd(), {}), "db", "u", "p",
                                fbw::Charset::utf8(), o);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind, fbw::FirebirdError::Kind::Sql);
  peer.join();
  // op_connect, then op_cont_auth with the hex of A and the server's plugin,
  // then the proof (40 hex digits under Srp).
  fbw::XdrReader r(peer.received_.data(), peer.received_.size());
  ASSERT_EQ(r.u32(), 1u);
  // The fields of the connect packet must be stepped over exactly as laid out, the twenty words of
  // the loop below included, or the reads after it land on the wrong bytes.
  r.u32(); r.u32(); r.u32(); r.opaque(); r.u32(); r.opaque();
  for (int i = 0; i < 4 * 5; ++i) r.u32();
  ASSERT_EQ(r.u32(), 92u);
  EXPECT_EQ(fbw::as_text(r.opaque()), "08");
  EXPECT_EQ(fbw::as_text(r.opaque()), "Srp");
  r.opaque(); r.opaque();
  ASSERT_EQ(r.u32(), 92u);
  EXPECT_EQ(r.opaque().size(), 40u);
}

TEST(FbPeer, BatchesAreFetchedOnlyWhenTheBufferIsEmpty) {
  ::unsetenv("FB_FETCH_BATCH");
  // Builds COUNT rows with the values FROM, FROM + 1 and so on, closed by a batch end with status
  // END.
  auto batch = [](int from, int count, uint32_t end) {
    Bytes b;
    for (int i = 0; i < count; ++i) {
      Bytes r = row13({from + i});
      b.insert(b.end(), r.begin(), r.end());
    }
    Bytes e = batch_end(end);
    b.insert(b.end(), e.begin(), e.end());
    return b;
  };
  // A full batch is 200 * 24 + 12 = 4812 bytes, sent as six pieces of 700 and one of 612. As 700
  // is not a multiple of 24, rows are cut in the middle.
  Peer peer(700);  // packets split across reads
  peer.script({prepared({{580, "N"}}), executed(), batch(0, 200, 0), batch(200, 200, 0), batch(400, 50, 100)});
  auto s = prepare_on(peer, fbw::ProtocolVersion::V13);
  // Three batches must yield 450 rows in order: a row lost or repeated where batches meet shifts
  // the value away from i.
  for (int i = 0; i < 450; ++i) {
    auto r = fbw::fetch_row_batch(s.client, 1, s.st);
    ASSERT_TRUE(r) << i << ": " << r.error().text();
    ASSERT_TRUE(*r) << i;
    ASSERT_EQ(std::get<int64_t>((**r)[0].value), i);
  }
  // The peer has nothing more to say: a further fetch request would fail.
  for (int i = 0; i < 2; ++i) {
    auto r = fbw::fetch_row_batch(s.client, 1, s.st);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(*r);
  }
}

TEST(FbPeer, NullBitmapOfProtocol13) {
  XdrWriter row;
  row.u32(66).u32(0).u32(1);
  // The bits count from the lowest: 0x11 has bits 0 and 4 set, so A and E are null. In this
  // protocol a null column has no bytes at all, so the three values belong to B, C and D.
  row.bytes().insert(row.bytes().end(), {0x11, 0, 0, 0});
  row.u64(1).u64(2).u64(3);
  Peer peer;
  peer.script({prepared({{580, "A"}, {580, "B"}, {580, "C"}, {580, "D"}, {580, "E"}}), executed(),
               join({row.take(), batch_end(100)})});
  auto s = prepare_on(peer, fbw::ProtocolVersion::V13);
  auto r = fbw::fetch_row_batch(s.client, 1, s.st);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(*r);
  const fbw::FbRow& row5 = **r;
  EXPECT_TRUE(std::holds_alternative<fbw::FbNull>(row5[0].value));
  EXPECT_EQ(std::get<int64_t>(row5[1].value), 1);
  EXPECT_EQ(std::get<int64_t>(row5[3].value), 3);
  EXPECT_TRUE(std::holds_alternative<fbw::FbNull>(row5[4].value));
  EXPECT_EQ(*row5[4].name, "E");
  EXPECT_EQ(row5[4].sql_type, 580u);
  // Names are shared by the statement and its rows, not copied.
  EXPECT_EQ(row5[4].name.get(), s.st.columns[4].alias.get());
}

// RC4, the enciphered stream, and the SRP proof checked against a server-side
// computation of the same exchange.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <thread>

#include "firebird_wire/arc4.h"
#include "firebird_wire/socket.h"
#include "firebird_wire/srp.h"
#include "firebird_wire/xdr.h"

namespace fbw = dv::firebird_wire;
using fbw::Bytes;

// Checks the cipher against fixed results, first in one call and then in two. The cipher object
// carries its state from call to call, so it must not be made anew within a message.
TEST(FbArc4, KnownVectorsAndRunningKeystream) {
  const std::string key = "Key", plain = "Plaintext";
  fbw::Arc4 a(fbw::as_bytes(key));
  Bytes out(plain.size());
  a.apply(reinterpret_cast<const uint8_t*>(plain.data()), out.data(), out.size());
  EXPECT_EQ(fbw::to_hex(out), "bbf316e8d940af0ad3");
  // Split calls continue one keystream.
  const std::string k2 = "Secret", p2 = "Attack at dawn";
  fbw::Arc4 b(fbw::as_bytes(k2));
  Bytes o2(p2.size());
  b.apply(reinterpret_cast<const uint8_t*>(p2.data()), o2.data(), 5);
  // The second call takes the remaining 9 of 14 bytes. A keystream that started over here would
  // spoil the output from the sixth byte on.
  b.apply(reinterpret_cast<const uint8_t*>(p2.data()) + 5, o2.data() + 5, p2.size() - 5);
  EXPECT_EQ(fbw::to_hex(o2), "45a01f645fc35b383552544b9bf5");
}

TEST(FbArc4, EncipheredStreamBothDirections) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Bytes key(20);
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 13);
  auto client = fbw::WireStream::adopt(fds[0], {});
  auto server = fbw::WireStream::adopt(fds[1], {});
  // Both ends take the same key, and must do so before the first byte passes; a side that started
  // later would read noise.
  client.encipher(key);
  server.encipher(key);
  Bytes big(150'000);
  // The pattern repeats every 251 bytes, which does not divide the 4096-byte buffer, so pieces
  // that were swapped or lost would not match by chance.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i % 251);
  // Sending runs in its own thread because 150,000 bytes may not fit into the socket's buffers,
  // and send_all could then wait for a reader that has not started.
  std::thread writer([&] { ASSERT_TRUE(client.send_all(big)); });
  Bytes got;
  uint8_t buf[4096];
  while (got.size() < big.size()) {
    // One call may return any part of the data, so the pieces are gathered until the full length
    // is there. Zero would mean that the other end closed.
    auto n = server.recv(buf, sizeof buf);
    ASSERT_TRUE(n);
    ASSERT_GT(*n, 0u);
    got.insert(got.end(), buf, buf + *n);
  }
  writer.join();
  EXPECT_EQ(got, big);
  // The other direction has its own keystream, starting from the beginning.
  const uint8_t msg[] = {1, 2, 3};
  ASSERT_TRUE(server.send_all(msg));
  auto n = client.recv(buf, 100);
  ASSERT_TRUE(n);
  EXPECT_EQ(Bytes(buf, buf + *n), Bytes(msg, msg + 3));
}

namespace {

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
Bn bn(const Bytes& b) { return Bn(BN_bin2bn(b.data(), int(b.size()), nullptr), BN_free); }
Bn bn() { return Bn(BN_new(), BN_free); }
// The shortest big-endian form, without leading zeros; the number zero gives no bytes at all. This
// matters below, where these bytes are hashed and a padded form would give another digest.
Bytes bytes(const BIGNUM* x) {
  Bytes out(size_t(BN_num_bytes(x)));
  BN_bn2bin(x, out.data());
  return out;
}
Bytes digest(const EVP_MD* md, const Bytes& in) {
  // Room for the longest digest, cut afterwards to the length OpenSSL reports: 20 bytes for SHA-1,
  // 32 for SHA-256.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EVP_Digest(in.data(), in.size(), out.data(), &len, md, nullptr);
  out.resize(len);
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Plays the server's half of the exchange with OpenSSL and compares its session key and proof with
// the client's. The two sides reach the same S from different secrets, so an error in one formula
// of the client shows as a mismatch.
TEST(FbSrp, ClientProofMatchesTheServersComputation) {
  BIGNUM* n_raw = nullptr;
  BN_hex2bn(&n_raw,
            "E67D2E994B2F900C3F41F08F5BB2627ED0D49EE1FE767A52EFCD565CD6E768812C3E1E9CE8F0A8BEA6CB13CD"
            "29DDEBF7A96D4A93B55D488DF099A15C89DCB0640738EB2CBDD9A8F7BAB561AB1B0DC1C6CDABF303264A08D1"
            "BCA932D1F1EE428B619D970F342ABA9A65793B8B2F041AE5364350C16F735F56ECBCA87BD57B29E7");
  // From here N owns the number that BN_hex2bn allocated.
  Bn N(n_raw, BN_free), g = bn();
  BN_set_word(g.get(), 2);
  BN_CTX* ctx = BN_CTX_new();

  fbw::SrpSecret a{};
  // A fixed secret instead of a random one, so that a failure can be repeated.
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(0x40 + i);
  const Bytes A = fbw::srp_public_key(a);
  Bn expect_a = bn(), a_bn = bn(Bytes(a.begin(), a.end()));
  BN_mod_exp(expect_a.get(), g.get(), a_bn.get(), N.get(), ctx);
  EXPECT_EQ(A, bytes(expect_a.get()));

  // Server: verifier v = g^x, B = k v + g^b, S = (A v^u)^b.
  const std::string login = "SYSDBA", password = "masterkey";
  const Bytes salt = text("0123456789abcdef0123456789abcdef");
  Bn x = bn(digest(EVP_sha1(), cat({salt, digest(EVP_sha1(), text(login + ":" + password))})));
  Bn v = bn(), b = bn(text("server secret value b")), gb = bn(), kv = bn(), B = bn();
  BN_mod_exp(v.get(), g.get(), x.get(), N.get(), ctx);
  // For k the generator is padded to the length of N: 127 zero bytes and then 2, for a modulus of
  // 128 bytes. Without the padding the digest, and everything after it, would differ.
  Bytes g_pad(bytes(N.get()).size() - 1, 0);
  g_pad.push_back(2);
  Bn k = bn(digest(EVP_sha1(), cat({bytes(N.get()), g_pad})));
  BN_mod_mul(kv.get(), k.get(), v.get(), N.get(), ctx);
  BN_mod_exp(gb.get(), g.get(), b.get(), N.get(), ctx);
  BN_mod_add(B.get(), kv.get(), gb.get(), N.get(), ctx);
  const Bytes b_bytes = bytes(B.get());
  // Unlike g above, the two public keys are hashed in their shortest form.
  Bn u = bn(digest(EVP_sha1(), cat({A, b_bytes}))), vu = bn(), avu = bn(), S = bn();
  BN_mod_exp(vu.get(), v.get(), u.get(), N.get(), ctx);
  Bn A_bn = bn(A);
  BN_mod_mul(avu.get(), A_bn.get(), vu.get(), N.get(), ctx);
  BN_mod_exp(S.get(), avu.get(), b.get(), N.get(), ctx);
  const Bytes K = digest(EVP_sha1(), bytes(S.get()));
  // The hashes of N and g are joined by a power modulo N, where SRP is commonly described with an
  // exclusive or. Swapping one for the other would change the proof but not the session key.
  Bn hn = bn(digest(EVP_sha1(), bytes(N.get()))), hg = bn(digest(EVP_sha1(), Bytes{2})), q = bn();
  BN_mod_exp(q.get(), hn.get(), hg.get(), N.get(), ctx);
  const Bytes m_body = cat({bytes(q.get()), digest(EVP_sha1(), text(login)), salt, A, b_bytes, K});

  fbw::SrpServerData server{salt, b_bytes};
  for (auto kind : {fbw::AuthPluginKind::Srp, fbw::AuthPluginKind::Srp256}) {
    auto proof = fbw::srp_client_proof(kind, a, A, login, password, server);
    ASSERT_TRUE(proof);
    EXPECT_EQ(Bytes(proof->session_key.begin(), proof->session_key.end()), K);
    // The plugin kind changes only this last hash. The session key above is SHA-1 for both.
    EXPECT_EQ(proof->m, digest(kind == fbw::AuthPluginKind::Srp ? EVP_sha1() : EVP_sha256(), m_body));
  }
  // A key that is a multiple of N (zero included) stops before any proof.
  for (const Bytes& bad : {bytes(N.get()), Bytes{0}}) {
    // The one zero byte is written out, since bytes() would turn zero into an empty value. The
    // refusal comes back as an ordinary error and not as a proof.
    auto r = fbw::srp_client_proof(fbw::AuthPluginKind::Srp256, a, A, login, password, {salt, bad});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "error: Srp error: SRP authentication error");
  }
  BN_CTX_free(ctx);
}

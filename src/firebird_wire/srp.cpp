/*
 * Computes the client side of an SRP login with OpenSSL big numbers. A random secret gives the
 * public key A; once the server has answered with its salt and B, srp_client_proof derives the
 * session key and the proof that the password is known, without sending the password. The secret
 * and the A made from it must be kept together between the two steps. Every call shares one group,
 * built on first use and read-only after that.
 */
#include "firebird_wire/srp.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>
#include <algorithm>
#include <cstdlib>

namespace dv::firebird_wire {

namespace {

constexpr const char* kPrimeHex =
    "E67D2E994B2F900C3F41F08F5BB2627ED0D49EE1FE767A52EFCD565CD6E768812C3E1E9CE8F0A8BEA6CB13CD"
    "29DDEBF7A96D4A93B55D488DF099A15C89DCB0640738EB2CBDD9A8F7BAB561AB1B0DC1C6CDABF303264A08D1"
    "BCA932D1F1EE428B619D970F342ABA9A65793B8B2F041AE5364350C16F735F56ECBCA87BD57B29E7";

struct BnFree {
  // Overwrites the number before freeing it, as these hold secrets such as the exponent and the
  // shared value S.
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn bn() { return Bn(BN_new()); }
Bn bn_from(const uint8_t* p, size_t n) { return Bn(BN_bin2bn(p, int(n), nullptr)); }
Bn bn_from(const std::vector<uint8_t>& v) { return bn_from(v.data(), v.size()); }

// bytes(X): minimal big-endian, zero as the single byte 0.
std::vector<uint8_t> bytes_of(const BIGNUM* x) {
  // Zero has no significant bytes in OpenSSL, hence the special case: the hashes need one 0 byte
  // there, not an empty string.
  int n = BN_num_bytes(x);
  if (n == 0) return {0};
  std::vector<uint8_t> out(static_cast<size_t>(n));
  BN_bn2bin(x, out.data());
  return out;
}

struct Group {
  Bn n, g;
};

const Group& srp_group_prime() {
  static std::once_flag once;
  static Group gr;
  // Logins on several threads may arrive here together; call_once lets one build the group while
  // the others wait.
  std::call_once(once, [] {
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, kPrimeHex);
    gr.n.reset(n);
    gr.g = bn();
    BN_set_word(gr.g.get(), 2);
  });
  return gr;
}

// Hashes the concatenation of everything added, with no separators or lengths between the parts.
// done() finalises the context, so an object serves for one digest.
class Digest {
 public:
  explicit Digest(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, md, nullptr); }
  ~Digest() { EVP_MD_CTX_free(ctx_); }
  Digest& add(const std::vector<uint8_t>& b) { return add(b.data(), b.size()); }
  Digest& add(std::string_view s) { return add(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  Digest& add(const uint8_t* p, size_t n) {
    EVP_DigestUpdate(ctx_, p, n);
    return *this;
  }
  std::vector<uint8_t> done() {
    std::vector<uint8_t> out(size_t(EVP_MAX_MD_SIZE));
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx_, out.data(), &len);
    // The buffer has room for the longest digest; this cuts it to the real size, 20 bytes for
    // SHA-1 and 32 for SHA-256.
    out.resize(len);
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

std::vector<uint8_t> sha1(const std::vector<uint8_t>& b) { return Digest(EVP_sha1()).add(b).done(); }

}  // namespace

const char* plugin_name(AuthPluginKind k) { return k == AuthPluginKind::Srp ? "Srp" : "Srp256"; }

std::string to_hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

SrpSecret srp_random_secret() {
  SrpSecret a{};
  if (RAND_bytes(a.data(), int(a.size())) != 1) std::abort();  // no entropy: nothing safe to do
  return a;
}

std::vector<uint8_t> srp_public_key(const SrpSecret& a) {
  const Group& gr = srp_group_prime();
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Bn ai = bn_from(a.data(), a.size());
  Bn A = bn();
  BN_mod_exp(A.get(), gr.g.get(), ai.get(), gr.n.get(), ctx.get());
  return bytes_of(A.get());
}

FbResult<SrpProof> srp_client_proof(AuthPluginKind kind, const SrpSecret& a,
                                    const std::vector<uint8_t>& public_a, std::string_view login,
                                    std::string_view password, const SrpServerData& server) {
  const Group& gr = srp_group_prime();
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  BN_CTX* c = ctx.get();
  const BIGNUM* N = gr.n.get();

  Bn B = bn_from(server.public_key);
  Bn rem = bn();
  BN_mod(rem.get(), B.get(), N, c);
  // SRP requires the client to refuse a B that is a multiple of N. An empty key reads as zero and
  // ends here too.
  if (BN_is_zero(rem.get())) return fb_other("Srp error: SRP authentication error");

  // u hashes both public keys exactly as passed in, leading zero bytes included, while the proof
  // below uses their minimal form.
  Bn u = bn_from(Digest(EVP_sha1()).add(public_a).add(server.public_key).done());
  auto inner = Digest(EVP_sha1()).add(login).add(":").add(password).done();
  Bn x = bn_from(Digest(EVP_sha1()).add(server.salt).add(inner).done());

  auto n_bytes = bytes_of(N);
  auto g_bytes = bytes_of(gr.g.get());
  // g is widened to the length of N before hashing: 127 zero bytes and then 2, for the 128-byte
  // modulus.
  std::vector<uint8_t> g_padded(n_bytes.size() - g_bytes.size(), 0);
  g_padded.insert(g_padded.end(), g_bytes.begin(), g_bytes.end());
  Bn k = bn_from(Digest(EVP_sha1()).add(n_bytes).add(g_padded).done());

  Bn gx = bn(), t = bn(), v = bn();
  BN_mod_exp(gx.get(), gr.g.get(), x.get(), N, c);
  BN_mod_mul(t.get(), k.get(), gx.get(), N, c);
  // v is (B - k * g^x) mod N, kept from going negative. With N = 23, B = 5 and t = 9 the other
  // branch gives 23 + 5 - 9 = 19; t is below N, so that sum stays positive.
  if (BN_cmp(B.get(), t.get()) > 0) {
    BN_sub(v.get(), B.get(), t.get());
    BN_mod(v.get(), v.get(), N, c);
  } else {
    BN_add(v.get(), N, B.get());
    BN_sub(v.get(), v.get(), t.get());
    BN_mod(v.get(), v.get(), N, c);
  }
  Bn ux = bn(), exp = bn(), S = bn();
  // u and x are SHA-1 values, so their product has at most 320 bits and the reduction by N leaves
  // it unchanged.
  BN_mod_mul(ux.get(), u.get(), x.get(), N, c);
  Bn ai = bn_from(a.data(), a.size());
  BN_add(exp.get(), ai.get(), ux.get());
  BN_mod_exp(S.get(), v.get(), exp.get(), N, c);
  auto K = sha1(bytes_of(S.get()));

  Bn hn = bn_from(sha1(n_bytes)), hg = bn_from(sha1(g_bytes)), q = bn();
  // Combines the hashes of N and g by modular power, where the usual SRP proof takes their XOR.
  // The server must arrive at the same bytes, so this cannot be swapped.
  BN_mod_exp(q.get(), hn.get(), hg.get(), N, c);
  auto hi = Digest(EVP_sha1()).add(login).done();

  // The plugin kind changes the hash of the proof alone; u, x, k and the session key use SHA-1 for
  // both, so K is 20 bytes and fills session_key exactly.
  Digest m(kind == AuthPluginKind::Srp ? EVP_sha1() : EVP_sha256());
  m.add(bytes_of(q.get())).add(hi).add(server.salt).add(bytes_of(bn_from(public_a).get()))
      .add(bytes_of(B.get())).add(K);
  SrpProof proof;
  proof.m = m.done();
  std::copy(K.begin(), K.end(), proof.session_key.begin());
  return proof;
}

}  // namespace dv::firebird_wire

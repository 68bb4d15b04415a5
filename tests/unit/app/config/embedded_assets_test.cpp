/*
 * Checks the lookup of front-end files compiled into the program as Brotli data. The first tests
 * query the real table and rely on the page and logo it holds; the last builds one-key tables
 * around bodies it compresses itself, so it can cut or damage them. A lookup yields the decoded
 * bytes or an empty optional, and every kind of failure is expected to look like a plain miss.
 */
#include <string>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "app/config/embedded_assets.h"

namespace {

using dv::app::EmbeddedAssetTable;
using dv::app::get_embedded_asset;

// The middle of this key is not fixed, so the key is found by its prefix and suffix. An empty
// string means no match, which the caller has to check.
std::string hashed_logo_key(const EmbeddedAssetTable& t) {
  for (const auto& e : t.entries) {
    std::string_view k = e.key;
    if (k.starts_with("/assets/dravolin-") && k.ends_with(".png")) return std::string(k);
  }
  return {};
}

TEST(EmbeddedAssets, ExactPathOnly) {
  const auto& t = dv::app::embedded_asset_table();
  auto index = get_embedded_asset(t, "/index.html");
  ASSERT_TRUE(index);
  const std::string& html = *index;
  EXPECT_NE(html.find("<html lang=\"tr\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Dravolin — Professional Database Management Studio</title>"),
            std::string::npos);
  EXPECT_NE(html.find("id=\"root\""), std::string::npos);
  EXPECT_NE(html.find("href=\"/dravolin.png\""), std::string::npos);

  // These differ from the real key by case, a missing letter or a slash; `/` is not turned into
  // the index page either.
  for (const char* miss : {"/Index.html", "/INDEX.HTML", "/index.htm", "index.html", "/index.html/",
                           "//index.html", "/", "", "/nope.js"}) {
    EXPECT_FALSE(get_embedded_asset(t, miss)) << miss;
  }
  // The 13 bytes are the 11 of the real key, a zero and an `x`. A comparison that stopped at the
  // zero would wrongly match.
  EXPECT_FALSE(get_embedded_asset(t, std::string_view("/index.html\0x", 13)));
  // Every key the table holds is found, and only under its own name.
  for (const auto& e : t.entries) EXPECT_TRUE(get_embedded_asset(t, e.key)) << e.key;
}

TEST(EmbeddedAssets, BothLogoKeysShareOneBody) {
  const auto& t = dv::app::embedded_asset_table();
  auto hashed = hashed_logo_key(t);
  ASSERT_FALSE(hashed.empty());
  auto a = get_embedded_asset(t, "/dravolin.png");
  auto b = get_embedded_asset(t, hashed);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->substr(1, 3), "PNG");
  // Equal contents could still be stored twice, so the body indices are compared as well.
  std::uint32_t body_a = ~0u, body_b = ~0u;
  for (const auto& e : t.entries) {
    if (e.key == "/dravolin.png") body_a = e.body;
    if (e.key == hashed) body_b = e.body;
  }
  EXPECT_EQ(body_a, body_b);
  EXPECT_LT(t.bodies.size(), t.entries.size());
}

// A table of one key: any key falls into the one bucket and the one slot.
struct OneKeyTable {
  // The body record points into `bytes`, so it is filled after the move has settled there, and the
  // object must outlive any lookup through `table`.
  explicit OneKeyTable(std::vector<std::uint8_t> body) : bytes(std::move(body)) {
    bodies[0] = {bytes.data(), bytes.size()};
    table = {entries, bodies, seeds, slots, {}};
  }
  std::vector<std::uint8_t> bytes;
  dv::app::EmbeddedAssetEntry entries[1] = {{"/a.txt", 0}};
  dv::app::EmbeddedAssetBody bodies[1];
  std::uint32_t seeds[1] = {0};
  std::int32_t slots[1] = {0};
  EmbeddedAssetTable table;
};

std::vector<std::uint8_t> brotli(const std::string& s) {
  // `size` goes in as the room available and comes out as the bytes written, to which the buffer
  // is then trimmed.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, s.size(),
                                    reinterpret_cast<const std::uint8_t*>(s.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, DamagedOrCutBodiesGiveNothing) {
  std::string big(200000, 'x');
  // Every seventh byte becomes a letter (`a` at 0, `h` at 7, `o` at 14), so the text is not one
  // long run.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  auto good = brotli(big);

  OneKeyTable ok(good);
  auto decoded = get_embedded_asset(ok.table, "/a.txt");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, big);
  EXPECT_FALSE(get_embedded_asset(ok.table, "/b.txt")) << "same slot, other key";

  auto cut = good;
  cut.resize(cut.size() / 2);
  // The temporary lives until the end of the full expression, long enough for the lookup. Half a
  // stream must give nothing, not the part that decodes.
  EXPECT_FALSE(get_embedded_asset(OneKeyTable(cut).table, "/a.txt"));

  auto damaged = good;
  for (std::size_t i = 0; i < damaged.size(); i += 3) damaged[i] ^= 0x5a;
  EXPECT_FALSE(get_embedded_asset(OneKeyTable(damaged).table, "/a.txt"));

  EXPECT_FALSE(get_embedded_asset(OneKeyTable({}).table, "/a.txt")) << "empty body";
  EXPECT_FALSE(get_embedded_asset(EmbeddedAssetTable{}, "/index.html")) << "empty table";
}

}  // namespace

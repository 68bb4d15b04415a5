/*
 * Creates a key file and a pseudonym secret in a per-process temporary folder, then checks how the
 * secret is stored and that pseudonyms depend on the secret and both texts. The key must be loaded
 * first, as it is needed to load the secret.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "masking/pseudonym.h"
#include "platform/folders/atomic_write.h"

namespace dv::masking {
namespace {

namespace fs = std::filesystem;

TEST(Pseudonym, StablePerSecretAndKeptProtected) {
  const fs::path dir = fs::temp_directory_path() / ("dv-pseudonym-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto key = dv::protect::SecretKey::load_file((dir / "k").string(), true);
  ASSERT_TRUE(key) << key.error();
  const fs::path file = dir / "secret";
  auto first = load_pseudonym_secret(file, *key);
  ASSERT_TRUE(first) << first.error();
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto stored = dv::folders::read_whole_file(file);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(dv::protect::is_protected(*stored));
  // The second load must read back what the first one stored; a fresh secret would change every
  // pseudonym already given out.
  auto again = load_pseudonym_secret(file, *key);
  ASSERT_TRUE(again);
  EXPECT_EQ(*first, *again);

  const std::string a = pseudonym(*first, "12345678901", "s");
  EXPECT_EQ(a, pseudonym(*again, "12345678901", "s"));
  // Swapping the two texts must change the result, so they are not interchangeable.
  EXPECT_NE(a, pseudonym(*first, "s", "12345678901"));
  EXPECT_TRUE(std::regex_match(a, std::regex("FAKE_[0-9a-f]{1,16}"))) << a;
  PseudonymSecret other = *first;
  // One flipped bit is the smallest possible change of secret.
  other[0] ^= 1;
  EXPECT_NE(a, pseudonym(other, "12345678901", "s"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dv::masking

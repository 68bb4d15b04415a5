#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "platform/protect/secret_protection.h"

namespace {

using dv::protect::SecretKey;

TEST(SecretProtection, RoundTripsAndRefusesForeignOrAlteredValues) {
  dv::test::TempDir tmp;
  std::string file_a = (tmp.path() / "a.key").string();
  std::string file_b = (tmp.path() / "b.key").string();
  EXPECT_FALSE(SecretKey::load_file(file_a, false).has_value());
  auto a = SecretKey::load_file(file_a, true);
  ASSERT_TRUE(a.has_value()) << a.error();
  struct stat st;
  ASSERT_EQ(stat(file_a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  for (std::string plain : {std::string(), std::string("şifre \"1\""), std::string(1000, 'x')}) {
    auto sealed = a->protect(plain);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_TRUE(dv::protect::is_protected_blob(*sealed));
    EXPECT_EQ(sealed->find(plain.empty() ? "\x01" : plain), std::string::npos);
    EXPECT_EQ(*a->unprotect(*sealed), plain);
  }
  // Same text, different nonce each time.
  EXPECT_NE(*a->protect("p"), *a->protect("p"));
  // The key file is reused, not replaced.
  auto again = SecretKey::load_file(file_a, true);
  EXPECT_EQ(*again->unprotect(*a->protect("p")), "p");

  auto b = SecretKey::load_file(file_b, true);
  auto sealed = *a->protect("secret");
  EXPECT_FALSE(b->unprotect(sealed).has_value());
  std::string altered = sealed;
  altered[10] = altered[10] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(a->unprotect(altered).has_value());
  EXPECT_FALSE(a->unprotect("plain").has_value());
  EXPECT_FALSE(dv::protect::is_protected_blob("dvp1:not base64!"));
}

}  // namespace

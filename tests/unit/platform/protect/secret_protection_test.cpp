/*
 * Checks that a key file is made privately, flushed together with its folder entry and reused, and
 * that sealed values open only with their own key and unaltered. To see the flush, the program
 * defines its own fsync, which notes each folder and the names in it before passing the call on.
 * The notes are shared by the whole program under a mutex, so a test clears them before the step
 * it observes.
 */
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "platform/protect/secret_protection.h"

namespace {

// Folders flushed with fsync, each with the names it held at that moment.
std::mutex synced_mutex;
std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> synced_folders;

}  // namespace

// Stands in for libc's fsync in this program to see which folders get
// flushed; the real call still happens.
extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  // RTLD_NEXT finds the next definition after this one, the library's own. Calling fsync by name
  // here would recurse without end. The static keeps the lookup to one time.
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
  std::error_code ec;
  // On Linux this link names the path behind an open descriptor, the only thing fsync is given.
  auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!ec && std::filesystem::is_directory(path, ec)) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) names.push_back(entry.path().filename());
    std::lock_guard lock(synced_mutex);
    synced_folders.emplace_back(path, std::move(names));
  }
  // The names are taken before the real flush, so a name in the list was already in the folder
  // when the flush began.
  return real(fd);
}

namespace {

using dv::protect::SecretKey;

TEST(SecretProtection, NewKeyFileIsFlushedIntoItsFolder) {
  dv::test::TempDir tmp;
  // The path read from /proc has its links resolved, so the folder must be canonical too or the
  // comparison would miss it.
  const auto folder = std::filesystem::canonical(tmp.path());
  {
    std::lock_guard lock(synced_mutex);
    synced_folders.clear();
  }
  auto key = SecretKey::load_file((folder / "user.key").string(), true);
  ASSERT_TRUE(key.has_value()) << key.error();
  std::lock_guard lock(synced_mutex);
  // A flush made before the file had its final name does not count: the same record must hold both
  // the folder and "user.key".
  bool flushed_with_key = false;
  for (const auto& [path, names] : synced_folders)
    if (path == folder && std::find(names.begin(), names.end(), "user.key") != names.end()) flushed_with_key = true;
  EXPECT_TRUE(flushed_with_key) << "the folder was not flushed after the key file got its name";
}

TEST(SecretProtection, RoundTripsAndRefusesForeignOrAlteredValues) {
  dv::test::TempDir tmp;
  std::string file_a = (tmp.path() / "a.key").string();
  std::string file_b = (tmp.path() / "b.key").string();
  // Without leave to create, a missing key file is an error. The next call, with leave, makes it.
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
    // The sealed text must not show the plain one. An empty string is found in any text at
    // position 0, so that case searches for another character instead.
    EXPECT_EQ(sealed->find(plain.empty() ? "\x01" : plain), std::string::npos);
    EXPECT_EQ(*a->unprotect(*sealed), plain);
  }
  // Same text, different nonce each time.
  EXPECT_NE(*a->protect("p"), *a->protect("p"));
  // The key file is reused, not replaced.
  auto again = SecretKey::load_file(file_a, true);
  // A value sealed by the first handle opens with the second, which works only if both loaded the
  // same key.
  EXPECT_EQ(*again->unprotect(*a->protect("p")), "p");

  auto b = SecretKey::load_file(file_b, true);
  auto sealed = *a->protect("secret");
  EXPECT_FALSE(b->unprotect(sealed).has_value());
  std::string altered = sealed;
  // Picks "B" when the character is already "A", so the text changes whatever stood there.
  altered[10] = altered[10] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(a->unprotect(altered).has_value());
  EXPECT_FALSE(a->unprotect("plain").has_value());
  EXPECT_FALSE(dv::protect::is_protected_blob("dvp1:not base64!"));
}

}  // namespace

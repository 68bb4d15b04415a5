// Small ZIP archives for the reader's tests, written by libzip: members
// stored (so that a test can damage their bytes where it means to) or
// deflated, with any names; and archives read back by libzip.
#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace dv::dbpack::test {

struct Member {
  std::string name;
  std::string bytes;
};

inline void write_zip(const std::filesystem::path& p, const std::vector<Member>& members, bool stored = true) {
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr) << err;
  for (const auto& m : members) {
    zip_source_t* s = zip_source_buffer(z, m.bytes.data(), m.bytes.size(), 0);
    ASSERT_NE(s, nullptr);
    const zip_int64_t i = zip_file_add(z, m.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0) << zip_strerror(z);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// Every member by name, read with libzip's consistency checks and each
// member's CRC.
inline std::map<std::string, std::string> read_zip(const std::filesystem::path& p) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(z, nullptr) << "libzip error " << err;
  if (!z) return out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    EXPECT_NE(f, nullptr) << zip_strerror(z);
    if (!f) continue;
    std::string data;
    char buf[65536];
    zip_int64_t got;
    while ((got = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(got));
    EXPECT_EQ(got, 0) << zip_file_strerror(f);
    zip_fclose(f);
    out[zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)] = std::move(data);
  }
  zip_close(z);
  return out;
}

}  // namespace dv::dbpack::test

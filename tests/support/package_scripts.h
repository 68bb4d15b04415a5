// The SQL scripts the database servers' packages install, found where the
// installed server keeps them: no version's folder is written in a test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/test_servers.h"

namespace dv::test {

// PostgreSQL's shared data folder, as its pg_config says
// (information_schema.sql, extension/); empty when pg_config is missing.
const std::filesystem::path& postgres_share_dir();
// MariaDB's, as its server says: the folder of its character sets' folder
// (mysql_sys_schema.sql, fill_help_tables.sql); empty when mariadbd is missing.
const std::filesystem::path& mariadb_share_dir();
// Firebird's example scripts, in the folder firebird3.0-examples documents
// (employee.sql.gz, package/fbout-*.sql).
const std::filesystem::path& firebird_examples_dir();

// The file's whole text, a .gz one decompressed; nothing when it cannot be read.
std::optional<std::string> package_script(const std::filesystem::path& file);

}  // namespace dv::test

// Inside a TEST body: binds VAR to the text of FILE, a script a server's
// package installs. When it is missing the test is skipped, or fails when
// CI=true (there scripts/setup installs the packages: a missing one is a
// fault of the run, never a reason to pass).
#define DV_PACKAGE_SCRIPT(var, file)                                              \
  std::string var;                                                                \
  do {                                                                            \
    const std::filesystem::path dv_file_ = (file);                                \
    auto dv_text_ = ::dv::test::package_script(dv_file_);                         \
    if (!dv_text_) {                                                              \
      if (::dv::test::in_ci()) FAIL() << "server package script missing: " << dv_file_; \
      GTEST_SKIP() << "server package script missing: " << dv_file_;              \
    }                                                                             \
    var = std::move(*dv_text_);                                                   \
  } while (0)

// The procedure generators on a SQLite file: refused, nothing sent.
#include <gtest/gtest.h>

#include "support/procgen_refusals.h"
#include "support/temp_dir.h"

namespace {

TEST(SqliteProcgen, GeneratorsAreRefusedAndNothingIsSent) {
  dv::test::TempDir dir;
  dv::profiles::SessionConfig p;
  p.id = "sqlite-procgen";
  p.name = "test";
  p.db_type = dv::profiles::EngineKind::Sqlite;
  p.database = (dir.path() / "procgen.db").string();
  dv::test::expect_procgen_refused_on(p);
}

}  // namespace

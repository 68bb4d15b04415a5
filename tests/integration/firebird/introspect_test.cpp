// A Firebird session has no schema designer: introspection refuses it.
#include <gtest/gtest.h>

#include "db/manager/manager.h"
#include "firebird_env.h"
#include "schema_live/introspect.h"

namespace dv::schema_live {
namespace {

TEST(FirebirdIntrospect, SessionIsRefusedWithTheDesignersText) {
  DV_FIREBIRD_PROFILE(p);
  dv::db::DbManager manager;
  auto h = manager.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  auto r = introspect_schema(manager, *h, std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Firebird/Interbase için şema tasarımcısı DDL üretimi desteklenmiyor.");
  EXPECT_TRUE(manager.disconnect(*h));
}

}  // namespace
}  // namespace dv::schema_live

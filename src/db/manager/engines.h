// Which engine module serves each kind of session.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "db/profile_types.h"
#include "db/traits.h"

namespace dv::db {

inline constexpr std::size_t kEngineKindCount = static_cast<std::size_t>(EngineKind::Interbase) + 1;
inline constexpr std::size_t engine_index(EngineKind k) { return static_cast<std::size_t>(k); }

using EngineTable = std::array<std::unique_ptr<DbConnection>, kEngineKindCount>;

// One fresh engine per kind, each owning its own sessions; a kind this
// build has no module for gets an UnbuiltEngine.
EngineTable make_engines();

}  // namespace dv::db

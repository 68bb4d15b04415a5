// Generated schema designs for round-trip tests and benchmarks: every field
// of every record used, texts with escapes and non-ASCII letters, extreme
// integers. The same seed always gives the same schema.
#pragma once

#include <cstddef>
#include <cstdint>

#include "schema_core/model/model.h"

namespace dv::test {

schema_core::Schema sample_schema(std::uint32_t seed, std::size_t tables);

}  // namespace dv::test

// Generated schema designs for round-trip tests and benchmarks: every field
// of every record used, texts with escapes and non-ASCII letters, extreme
// integers. The same seed always gives the same schema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "schema_core/model/model.h"

namespace dv::test {

schema_core::Schema sample_schema(std::uint32_t seed, std::size_t tables);

// Designs that pass the rule checker on MySQL, MariaDB, SQLite and
// PostgreSQL and that those servers take: entity tables with an identity
// key and at most one foreign key (to any table: cycles and
// self-references come out), link tables whose key is their two foreign
// keys, indexes, defaults, names with quotes and non-ASCII letters. With
// DENSE every key cascades on delete, so that SQL Server's cascade-path
// search meets many paths. The same arguments always give the same design.
schema_core::Schema plannable_schema(std::uint32_t seed, std::size_t tables, const std::string& dialect,
                                     bool dense = false);

}  // namespace dv::test

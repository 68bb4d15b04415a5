// CREATE DATABASE with the family's character-set and collation clauses,
// and DROP DATABASE of a name exactly as given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/server_version.h"

namespace dv::db {

// Refusals first by name, then by family, then by value; charset is the
// encoding on PostgreSQL. Values pass only as ASCII letters, digits and "_".
dv::Expected<std::string> build_create_database(ServerFlavour family, std::string_view name,
                                                const std::optional<std::string>& charset,
                                                const std::optional<std::string>& collation);

// No IF EXISTS and no family refusal: the server answers for a missing
// database or an engine without the statement.
std::string build_drop_database(ServerFlavour family, std::string_view name);

}  // namespace dv::db

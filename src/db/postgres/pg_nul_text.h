// libpq takes SQL, text parameters and connection settings as C strings: a
// NUL inside one cuts it there, and the server would answer another
// question ("t\0x" names table t). Such a text is refused before it goes.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace dv::db::postgres {

struct PgParams;

// The refusal when one of TEXTS, or a text-form value of PARAMS, holds a
// NUL; none when all can go as they are. Binary values carry their length
// and may hold any byte.
std::optional<std::string> pg_nul_refusal(std::initializer_list<std::string_view> texts,
                                          const PgParams* params = nullptr);

}  // namespace dv::db::postgres

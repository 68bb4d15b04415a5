// Telling from a statement's text that it reads only the server's own
// catalogue: such a statement may stay prepared while the session is idle,
// since it holds no table that another client might drop or alter.
#pragma once

#include <string_view>

namespace dv::db::firebird {

// True for a SELECT whose every FROM and JOIN source (and each source of a
// comma list) is an RDB$, MON$ or SEC$ relation or a subquery, its
// subqueries alike; false for anything else and whenever in doubt.
bool reads_only_catalogue(std::string_view sql);

}  // namespace dv::db::firebird

// Dropping the DEFINER= clause of a CREATE statement, so that a pack
// restores under the restoring account.
#pragma once

#include <string>
#include <string_view>

namespace dv::dbpack {

// Removes "DEFINER=account" and the white space after it from the
// statement's header only: between CREATE and the object's kind word
// (TABLE, VIEW, PROCEDURE, FUNCTION, TRIGGER, EVENT). The account may be
// quoted with spaces inside (`a b`@`%`, 'x'@'y') or CURRENT_USER. Body text
// and string literals are never touched; a text without such a header is
// returned unchanged.
std::string strip_definer(std::string_view definition);

}  // namespace dv::dbpack

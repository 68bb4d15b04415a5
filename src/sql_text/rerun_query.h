// Whether the user's statement may be run again on the server unasked (for
// an export of its whole result): only a single statement that reads, judged
// from its words. The judgement leans to refusing: a word that writes or
// locks anywhere outside strings, quoted names and comments refuses it. The
// engines run the statement read-only besides, which the server enforces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "profiles/engine_kind.h"

namespace dv::sql_text {

// nullopt: SQL only reads. Otherwise why it may not run again, for the page.
std::optional<std::string> rerun_refusal(std::string_view sql, dv::profiles::EngineKind engine);

}  // namespace dv::sql_text

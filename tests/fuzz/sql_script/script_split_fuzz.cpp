// Any bytes under each dialect and string rule split into pieces that lie in
// order inside the text, each holding its own sql; a walk resumed at any
// piece's end (as "Devam et" resumes) and statement_at agree with the whole walk.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "sql_script/script_split.h"

namespace {

using dv::sql_script::ScriptDialect;
using dv::sql_script::ScriptSplitter;
using dv::sql_script::ScriptStatement;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool same(const ScriptStatement& a, const ScriptStatement& b) {
  return a.from == b.from && a.to == b.to && a.sql == b.sql && a.client_command == b.client_command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto dialect = static_cast<ScriptDialect>(data[0] % 5);
  const bool backslashes = (data[0] / 5) % 2 == 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<ScriptStatement> all;
  std::vector<std::size_t> ends;  // position() after each piece
  ScriptSplitter splitter(text, dialect, backslashes);
  std::size_t before = 0;
  while (auto s = splitter.next()) {
    check(s->from <= s->to && s->to <= splitter.position() && splitter.position() <= text.size());
    check(text.substr(s->from, s->to - s->from) == s->sql && !s->sql.empty());
    // A piece goes out again only for SQL Server's GO n, and then as it was.
    if (splitter.position() == before) {
      check(!all.empty() && same(*s, all.back()));
    } else {
      check(all.empty() || s->from >= all.back().to);
    }
    check(splitter.position() >= before);
    before = splitter.position();
    all.push_back(*s);
    ends.push_back(splitter.position());
    if (all.size() > 4 * text.size() + 8) break;  // GO with a large count
  }
  if (all.size() > 4 * text.size() + 8) return 0;
  check(splitter.position() == text.size());

  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k > 0 && ends[k] == ends[k - 1]) continue;  // a repeat of a GO batch
    ScriptSplitter resumed(text, dialect, backslashes);
    resumed.skip_to(ends[k]);
    std::size_t m = k + 1;
    while (m < all.size() && ends[m] == ends[k]) ++m;  // repeats end with the walk that skipped them
    const auto rest = resumed.next();
    check(rest.has_value() == (m < all.size()));
    if (rest) check(same(*rest, all[m]));
  }

  const std::size_t at = text.empty() ? 0 : data[0] * 131u % (text.size() + 1);
  const auto found = dv::sql_script::statement_at(text, at, dialect, backslashes);
  const ScriptStatement* expected = nullptr;
  for (const auto& s : all) {
    if (s.from > at) break;
    expected = &s;
  }
  check(found.has_value() == (expected != nullptr));
  if (found) check(same(*found, *expected));
  return 0;
}

/*
 * Rewrites names one code point at a time into slugs, and through SlugNames keeps slugs distinct
 * by remembering the names seen and the slugs given out.
 */
#include "dbpack/slug.h"

#include "core/text/unicode.h"

namespace dv::dbpack {

namespace {

std::string slug_of(std::string_view name, bool keep_dash) {
  std::string out;
  out.reserve(name.size());
  std::size_t at = 0;
  while (at < name.size()) {
    const std::size_t start = at;
    const std::int32_t c = dv::text::next_code_point(name, at);
    const bool keep = c >= 0 && ((keep_dash && c == '-') || dv::text::is_alphabetic(c) || dv::text::is_numeric(c));
    // The read moved at past the character, so start to at spans its own bytes and a kept letter
    // is copied unchanged.
    if (keep) out.append(name.substr(start, at - start));
    else out += '_';
  }
  return out;
}

}  // namespace

std::string database_slug(std::string_view name) { return slug_of(name, true); }
std::string details_slug(std::string_view name) { return slug_of(name, false); }

std::string SlugNames::slug_for(const std::string& name) {
  if (auto it = by_name_.find(name); it != by_name_.end()) return it->second;
  const std::string base = database_slug(name);
  std::string slug = base;
  // Suffixed slugs are checked too: after "a b" and "a_b_2", the name "a.b" finds both a_b and
  // a_b_2 taken and gets a_b_3.
  for (unsigned n = 2; taken_.contains(slug); ++n) slug = base + "_" + std::to_string(n);
  taken_.insert(slug);
  by_name_.emplace(name, slug);
  return slug;
}

}  // namespace dv::dbpack

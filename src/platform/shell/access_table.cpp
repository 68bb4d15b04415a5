/*
 * Decides which shell operations a window may call and which URLs are in scope, by scanning plain
 * lists. In both checks a matching deny entry overrides a matching allow entry.
 */
#include "platform/shell/app_context.h"

#include <algorithm>

#include "core/text/ascii.h"

namespace dv::shell {
namespace {

// Shared by grants and denials. Names compare exactly, and an entry without labels matches
// nothing.
bool matches(const ShellGrant& g, std::string_view group, std::string_view operation,
             std::string_view label, bool local) {
  if (g.group != group || g.operation != operation) return false;
  if (g.local_only && !local) return false;
  return std::any_of(g.labels.begin(), g.labels.end(),
                     [&](const std::string& l) { return l == label; });
}

}  // namespace

bool ShellAccessTable::grants_operation(std::string_view group, std::string_view operation,
                                        std::string_view label, bool local) const {
  for (const auto& d : denied) {
    if (matches(d, group, operation, label, local)) return false;
  }
  return std::any_of(grants.begin(), grants.end(), [&](const ShellGrant& g) {
    return matches(g, group, operation, label, local);
  });
}

// The first entry for the group wins. The pointer refers into group_scopes, so it is valid while
// that list is unchanged; null means no entry.
const UrlScope* ShellAccessTable::scope_of(std::string_view group) const {
  for (const auto& s : group_scopes) {
    if (s.group == group) return &s.scope;
  }
  return nullptr;
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  if (!pattern.empty() && pattern.back() == '*') {
    auto prefix = pattern.substr(0, pattern.size() - 1);
    // Schemes are case-insensitive; compare the prefix without case.
    return url.size() >= prefix.size() && dv::text::ascii_iequals(url.substr(0, prefix.size()), prefix);
  }
  return pattern == url;
}

bool url_in_scope(const UrlScope& scope, std::string_view url) {
  // Control characters and blanks never belong in a URL handed to a launcher.
  for (unsigned char c : url) {
    // With a signed char, bytes from 0x80 up would be negative and refused here.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  for (const auto& d : scope.deny) {
    if (url_pattern_matches(d, url)) return false;
  }
  return std::any_of(scope.allow.begin(), scope.allow.end(),
                     [&](const std::string& p) { return url_pattern_matches(p, url); });
}

}  // namespace dv::shell

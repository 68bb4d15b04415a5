// Texts escaped for HTML and XML element content and attribute values.
#pragma once

#include <string>
#include <string_view>

namespace dv::text {

// Escapes the five markup characters; APOSTROPHE is the form the caller's
// language takes for ' (HTML 4 knows no &apos;).
inline std::string markup_escape(std::string_view s, std::string_view apostrophe) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += apostrophe; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string html_escape(std::string_view s) { return markup_escape(s, "&#39;"); }
inline std::string xml_escape(std::string_view s) { return markup_escape(s, "&apos;"); }

}  // namespace dv::text

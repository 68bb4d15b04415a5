// An error's text and, for the few refusals the page answers by itself
// (asking before it replaces a file), a kind it reads instead of the words.
// It is the text wherever a text is taken; prefixing it with where it
// happened keeps the kind, so a refusal keeps it up to the command's reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace dv {

enum class ErrorKind : std::uint8_t { none, file_exists };

// What the page reads: empty for none.
constexpr std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::none:
      return {};
    case ErrorKind::file_exists:
      return "file-exists";
  }
  return {};
}

class ErrorText : public std::string {
 public:
  ErrorText() = default;
  explicit ErrorText(std::string text, ErrorKind kind = ErrorKind::none) : std::string(std::move(text)), kind_(kind) {}

  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_ = ErrorKind::none;
};

inline ErrorText operator+(const char* prefix, const ErrorText& text) {
  return ErrorText(prefix + static_cast<const std::string&>(text), text.kind());
}
inline ErrorText operator+(const std::string& prefix, const ErrorText& text) {
  return ErrorText(prefix + static_cast<const std::string&>(text), text.kind());
}
inline ErrorText operator+(std::string&& prefix, const ErrorText& text) {
  return ErrorText(std::move(prefix) + static_cast<const std::string&>(text), text.kind());
}

}  // namespace dv

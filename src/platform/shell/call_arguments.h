// The arguments of one call: the object text the caller sent, read in place
// by the record reader (so a large grid is never parsed into a value), or a
// value built in code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/argument_cursor.h"
#include "core/json/value.h"

namespace dv::shell {

class Arguments {
 public:
  using Json = nlohmann::ordered_json;

  Arguments() : value_(Json::object()) {}
  Arguments(Json value) : value_(std::move(value)) {}  // NOLINT: a value stands for its arguments
  Arguments& operator=(Json value);

  // The object text TEXT, owned by OWNER; nullopt unless TEXT is a well
  // formed JSON object.
  static std::optional<Arguments> from_text(std::shared_ptr<const void> owner, std::string_view text);
  // The same for a TEXT already checked as part of a well-formed text.
  static std::optional<Arguments> from_checked_text(std::shared_ptr<const void> owner, std::string_view text);

  bool has_text() const { return owner_ != nullptr; }
  // With text: the member's text, or nullopt when there is none.
  std::optional<std::string_view> member_text(std::string_view key) const;

  // The arguments as a value, parsed from the text on first use.
  const Json& value() const;
  operator const Json&() const { return value(); }  // NOLINT: read where a value is expected
  bool contains(std::string_view key) const { return value().contains(std::string(key)); }
  const Json& operator[](const char* key) const { return value()[key]; }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view text_;
  std::vector<dv::json::MemberText> members_;
  mutable std::optional<Json> value_;
};

}  // namespace dv::shell

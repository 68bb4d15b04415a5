/*
 * Keeps a call's arguments either as text with a list of its members or as a JSON value, and makes
 * the value from the text only when value() is first asked for.
 */
#include "platform/shell/call_arguments.h"

#include "core/json/well_formed.h"

namespace dv::shell {

Arguments& Arguments::operator=(Json value) {
  // Drops the old text and members too, or member_text() would go on answering from them.
  owner_.reset();
  text_ = {};
  members_.clear();
  value_ = std::move(value);
  return *this;
}

std::optional<Arguments> Arguments::from_text(std::shared_ptr<const void> owner, std::string_view text) {
  if (!dv::json::well_formed(text)) return std::nullopt;
  return from_checked_text(std::move(owner), text);
}

std::optional<Arguments> Arguments::from_checked_text(std::shared_ptr<const void> owner,
                                                      std::string_view text) {
  auto members = dv::json::object_members(text);
  if (!members) return std::nullopt;
  Arguments a;
  // The default constructor has put {} here; left in place, value() would return that instead of
  // parsing the text.
  a.value_.reset();
  a.owner_ = std::move(owner);
  a.text_ = text;
  a.members_ = std::move(*members);
  return a;
}

std::optional<std::string_view> Arguments::member_text(std::string_view key) const {
  for (const auto& m : members_)
    if (m.key == key) return m.text;
  return std::nullopt;
}

const Arguments::Json& Arguments::value() const {
  if (!value_) value_ = Json::parse(text_);
  return *value_;
}

}  // namespace dv::shell

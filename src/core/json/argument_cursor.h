// Cursor over well-formed JSON text (checked by well_formed), read in place:
// it answers as ValueCursor answers over the value Json::parse makes of the
// same text (kinds, messages without positions), without building that
// value. Command arguments arrive as such text; a large grid of cells then
// costs no allocation per cell, and a string without escapes is a view of
// the text itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/cursor.h"

namespace dv::json {

class ArgumentCursor final : public Cursor {
 public:
  // TEXT must be well formed; it must outlive the cursor.
  explicit ArgumentCursor(std::string_view text);

  Kind kind() const override { return kind_; }
  bool get_bool() const override { return bool_; }
  std::uint64_t get_unsigned() const override { return unsigned_; }
  std::int64_t get_signed() const override { return signed_; }
  double get_float() const override { return float_; }
  // Valid until the cursor reads the next string.
  std::string_view get_string() const override;
  std::string take_string() override;
  void next() override;
  void skip() override;
  void enter_object() override;
  bool next_key(std::string_view& key) override;
  void enter_array() override;
  bool next_element() override;
  bool from_text() const override { return false; }
  [[noreturn]] void fail_too_long() const override;

  // The text of the current value; skips it.
  std::string_view take_text();

 protected:
  std::string position(bool) const override { return {}; }

 private:
  void ws();
  // Reads the value at the current place: its kind and, for a scalar, its
  // content; end_ is then just past it.
  void load();
  const char* string_end(const char* p, bool& escaped) const;
  void decode_string(const char* from, const char* to, std::string& out) const;
  void load_number();
  const char* container_end(const char* p) const;
  const char* value_end(const char* p) const;
  void enter();
  std::string_view key_of(std::string_view raw, bool escaped, std::string& buffer) const;

  const char* p_;
  const char* end_of_text_;
  const char* end_ = nullptr;  // just past the current value; for a container, when known
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::uint64_t unsigned_ = 0;
  std::int64_t signed_ = 0;
  double float_ = 0;
  // A string with escapes is decoded when it is read, not when it is met:
  // a large one skipped or taken whole is decoded once, or never.
  mutable std::string_view string_;  // its raw text while escaped_string_
  mutable bool escaped_string_ = false;
  mutable std::string decoded_;
  std::string key_;      // a key with escapes, decoded
  std::vector<const char*> open_;  // the opening bracket of each entered container
  // The members of each entered object, as a parsed object holds them: in
  // the order keys first appear, a repeated key with its last value.
  struct Member {
    std::string_view raw;  // the key's text between its quotes
    bool escaped;
    const char* value;
    const char* end;  // just past the value
  };
  struct ObjectFrame {
    std::size_t first;
    std::size_t next;
    const char* end;  // just past the closing brace
  };
  std::vector<Member> members_;
  std::vector<ObjectFrame> objects_;
};

// The members of the well-formed object text OBJECT as texts, the last of
// a repeated key winning as it does in a parsed value; nullopt when OBJECT
// is no object.
struct MemberText {
  std::string key;
  std::string_view text;
};
std::optional<std::vector<MemberText>> object_members(std::string_view object);

}  // namespace dv::json

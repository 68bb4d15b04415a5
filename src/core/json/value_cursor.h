// Cursor over an already parsed value (command arguments arrive parsed).
#pragma once

#include <vector>

#include "core/json/cursor.h"

namespace dv::json {

// Holds only pointers into the tree, so the root must outlive the cursor and stay unchanged while
// it is read.
class ValueCursor final : public Cursor {
 public:
  explicit ValueCursor(const Json& root) : cur_(&root) {}

  Kind kind() const override;
  bool get_bool() const override { return cur_->get<bool>(); }
  // The library casts between number types, so a signed -1 would come out as 18446744073709551615:
  // choose the getter by kind().
  std::uint64_t get_unsigned() const override { return cur_->get<std::uint64_t>(); }
  std::int64_t get_signed() const override { return cur_->get<std::int64_t>(); }
  double get_float() const override { return cur_->get<double>(); }
  std::string_view get_string() const override { return cur_->get_ref<const std::string&>(); }
  std::string take_string() override;
  void next() override { cur_ = nullptr; }
  // Children are reached only by entering, so dropping the pointer passes over a whole subtree.
  void skip() override { cur_ = nullptr; }
  void enter_object() override;
  bool next_key(std::string_view& key) override;
  void enter_array() override;
  bool next_element() override;
  bool from_text() const override { return false; }
  [[noreturn]] void fail_too_long() const override;

 protected:
  std::string position(bool) const override { return {}; }

 private:
  void enter();

  struct Frame {
    const Json* node;
    std::size_t index;
    std::size_t size;
  };
  // Null between values; the getters leave it in place until next(), skip() or take_string()
  // clears it.
  const Json* cur_;
  std::vector<Frame> stack_;
};

}  // namespace dv::json

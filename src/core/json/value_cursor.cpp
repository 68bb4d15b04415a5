/*
 * Walks a parsed Json tree for a reader, one value at a time. cur_ points at the value due to be
 * read and is null once it is consumed, while stack_ holds a frame for each container still open.
 * Entering a container pushes a frame, next_key() or next_element() then moves cur_ to the next
 * child, and the call that returns false pops the frame.
 */
#include "core/json/value_cursor.h"

namespace dv::json {

Kind ValueCursor::kind() const {
  switch (cur_->type()) {
    case Json::value_t::boolean: return Kind::Bool;
    case Json::value_t::number_unsigned: return Kind::Unsigned;
    case Json::value_t::number_integer:
      // Values built in code hold non-negative numbers as signed.
      return Kind::Signed;
    case Json::value_t::number_float: return Kind::Float;
    case Json::value_t::string: return Kind::String;
    case Json::value_t::array:
    case Json::value_t::binary: return Kind::Array;
    case Json::value_t::object: return Kind::Object;
    case Json::value_t::null:
    case Json::value_t::discarded: return Kind::Null;
  }
  return Kind::Null;
}

std::string ValueCursor::take_string() {
  // Copied, not moved: the tree is const.
  std::string s = cur_->get_ref<const std::string&>();
  cur_ = nullptr;
  return s;
}

// With 127 containers open, entering the 128th fails.
void ValueCursor::enter() {
  // As in text: a page's argument nested without end must not exhaust the
  // stack of the readers walking it.
  if (stack_.size() + 1 >= 128) fail("recursion limit exceeded");
}

void ValueCursor::enter_object() {
  enter();
  stack_.push_back({cur_, 0, cur_->size()});
  cur_ = nullptr;
}

bool ValueCursor::next_key(std::string_view& key) {
  Frame& f = stack_.back();
  if (f.index < f.size) {
    const auto& obj = f.node->get_ref<const Json::object_t&>();
    auto it = obj.begin() + static_cast<std::ptrdiff_t>(f.index++);
    // A view of the tree's own key, still valid after the cursor moves on.
    key = it->first;
    cur_ = &it->second;
    return true;
  }
  stack_.pop_back();
  cur_ = nullptr;
  return false;
}

void ValueCursor::enter_array() {
  enter();
  // Binary passes for an array in kind() but enters with size 0, so next_element() never indexes
  // it, which the library would answer with an exception.
  stack_.push_back({cur_, 0, cur_->is_array() ? cur_->size() : 0});
  cur_ = nullptr;
}

bool ValueCursor::next_element() {
  Frame& f = stack_.back();
  if (f.index < f.size) {
    cur_ = &(*f.node)[f.index++];
    return true;
  }
  stack_.pop_back();
  cur_ = nullptr;
  return false;
}

void ValueCursor::fail_too_long() const {
  // Reads the innermost frame, so it must run before next_element() has returned false and popped
  // it.
  fail("invalid length " + std::to_string(stack_.back().size) + ", expected fewer elements in array");
}

}  // namespace dv::json

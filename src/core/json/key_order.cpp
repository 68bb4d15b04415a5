#include "core/json/key_order.h"

#include <algorithm>

namespace dv::json {

Kind SortedValueCursor::kind() const {
  switch (cur_->type()) {
    case Json::value_t::boolean: return Kind::Bool;
    case Json::value_t::number_unsigned: return Kind::Unsigned;
    case Json::value_t::number_integer: return Kind::Signed;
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

std::string SortedValueCursor::take_string() {
  std::string s = cur_->get_ref<const std::string&>();
  cur_ = nullptr;
  return s;
}

void SortedValueCursor::enter_object() {
  if (stack_.size() + 1 >= 128) fail("recursion limit exceeded");
  const auto& obj = cur_->get_ref<const Json::object_t&>();
  Frame f{cur_, 0, obj.size(), std::vector<std::size_t>(obj.size())};
  for (std::size_t i = 0; i < f.order.size(); ++i) f.order[i] = i;
  std::stable_sort(f.order.begin(), f.order.end(), [&](std::size_t x, std::size_t y) {
    return (obj.begin() + static_cast<std::ptrdiff_t>(x))->first < (obj.begin() + static_cast<std::ptrdiff_t>(y))->first;
  });
  stack_.push_back(std::move(f));
  cur_ = nullptr;
}

bool SortedValueCursor::next_key(std::string_view& key) {
  Frame& f = stack_.back();
  if (f.index < f.size) {
    const auto& obj = f.node->get_ref<const Json::object_t&>();
    const auto& member = *(obj.begin() + static_cast<std::ptrdiff_t>(f.order[f.index++]));
    key = member.first;
    cur_ = &member.second;
    return true;
  }
  stack_.pop_back();
  cur_ = nullptr;
  return false;
}

void SortedValueCursor::enter_array() {
  if (stack_.size() + 1 >= 128) fail("recursion limit exceeded");
  stack_.push_back({cur_, 0, cur_->is_array() ? cur_->size() : 0, {}});
  cur_ = nullptr;
}

bool SortedValueCursor::next_element() {
  Frame& f = stack_.back();
  if (f.index < f.size) {
    cur_ = &(*f.node)[f.index++];
    return true;
  }
  stack_.pop_back();
  cur_ = nullptr;
  return false;
}

void SortedValueCursor::fail_too_long() const {
  fail("invalid length " + std::to_string(stack_.back().size) + ", expected fewer elements in array");
}

}  // namespace dv::json

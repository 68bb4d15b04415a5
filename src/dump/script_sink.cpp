#include "dump/script_sink.h"

#include <algorithm>
#include <exception>

#include "core/heap.h"
#include "db/json_out.h"

namespace dv::dump {

namespace {

// The first block comes from the arena; later ones double up to 16 MiB.
constexpr std::size_t kFirstBlock = 256u << 10;
constexpr std::size_t kLargestBlock = 16u << 20;
// More than a page takes as one string anyway.
constexpr std::size_t kMostExpected = std::size_t{1} << 30;

}  // namespace

std::string& JsonStringScript::room(std::size_t bytes) {
  if (!blocks_.empty() && blocks_.back().capacity() - blocks_.back().size() >= bytes) return blocks_.back();
  std::string& block = blocks_.emplace_back();
  block.reserve(std::max(bytes, std::clamp(size_, kFirstBlock, kLargestBlock)));
  dv::heap::prefer_huge_pages(block.data(), block.capacity());
  return block;
}

void JsonStringScript::put(std::string_view text) {
  piece_.clear();
  dv::db::json_out::string(piece_, text);
  const std::size_t n = piece_.size() - 2;
  room(n).append(piece_, 1, n);
  size_ += n;
}

void JsonStringScript::expect(std::size_t bytes) {
  std::string& last = blocks_.back();
  if (last.capacity() - last.size() >= bytes || blocks_.size() > 1 || size_ > kLargestBlock) return;
  std::string block;
  try {
    block.reserve(size_ + std::min(bytes, kMostExpected));
  } catch (const std::exception&) {
    return;  // only a guess: the blocks take the text all the same
  }
  dv::heap::prefer_huge_pages(block.data(), block.capacity());
  block += last;
  last.swap(block);
}

void JsonStringScript::clear() {
  blocks_.clear();
  room(1) += '"';
  size_ = 1;
}

std::string JsonStringScript::finish() && {
  if (blocks_.size() == 1) {
    blocks_.front() += '"';
    return std::move(blocks_.front());
  }
  std::string json;
  json.reserve(size_ + 1);
  dv::heap::prefer_huge_pages(json.data(), json.capacity());
  for (std::string& block : blocks_) {
    json += block;
    std::string().swap(block);
  }
  json += '"';
  return json;
}

}  // namespace dv::dump

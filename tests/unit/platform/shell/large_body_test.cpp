// A large body's pages are faulted in beside the socket's writes into them:
// what the socket wrote must come out as written, whichever got there first.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/shell/large_body.h"

namespace {

using dv::shell::LargeBody;

TEST(LargeBody, WhatArrivesStaysAsWrittenWhileItsPagesAreFaultedIn) {
  const std::string head = "{\"contents\":\"";
  const std::string tail = "\"}";
  const std::size_t size = 17u << 20;  // past 16 MiB: faulted and checked on threads
  LargeBody body(size);
  ASSERT_EQ(body.size(), size);
  std::memcpy(body.data(), head.data(), head.size());
  body.arrived(head.size());
  // Pieces as a socket gives them, each with its own byte, written while
  // the faulting thread goes through the same pages.
  std::size_t at = head.size();
  for (char c = 'a'; at < size - tail.size(); c = c == 'z' ? 'a' : static_cast<char>(c + 1)) {
    const std::size_t n = std::min<std::size_t>(size - tail.size() - at, 65536 + 17);
    std::memset(body.data() + at, c, n);
    at += n;
    body.arrived(at);
  }
  std::memcpy(body.data() + at, tail.data(), tail.size());
  body.arrived(size);
  EXPECT_TRUE(body.checked());
  const std::string_view text = body.text();
  EXPECT_EQ(text.substr(0, head.size()), head);
  char expect = 'a';
  std::size_t bad = 0;
  for (std::size_t i = head.size(), run = 0; i < size - tail.size(); ++i, ++run) {
    if (run == 65536 + 17) {
      run = 0;
      expect = expect == 'z' ? 'a' : static_cast<char>(expect + 1);
    }
    if (text[i] != expect) ++bad;
  }
  EXPECT_EQ(bad, 0u) << "bytes the socket wrote were changed";
  EXPECT_EQ(text.substr(size - tail.size()), tail);
}

}  // namespace

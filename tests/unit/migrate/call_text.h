// A synchronous command called as the page calls it: the arguments as object
// text, read in place.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/dispatch/command_table.h"
#include "platform/shell/call_arguments.h"
#include "support/reply_capture.h"

namespace dv::test {

inline Settled call_text(const char* name, const std::string& args) {
  ReplyCapture capture;
  auto request = capture.request(name);
  auto owner = std::make_shared<const std::string>(args);
  auto parsed = dv::shell::Arguments::from_text(owner, *owner);
  EXPECT_TRUE(parsed.has_value()) << args;
  if (parsed) request.args = std::move(*parsed);
  const auto* entry = dv::app::find_command(name);
  EXPECT_NE(entry, nullptr) << name;
  if (!entry) return {};
  dv::app::run_command(*entry, std::move(request));
  auto settled = capture.wait(std::chrono::seconds(20));
  EXPECT_TRUE(settled.has_value()) << name;
  return settled.value_or(Settled{});
}

}  // namespace dv::test

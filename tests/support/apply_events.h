// The "schema-apply-progress" events of an apply as one line each, so that a
// test compares the whole sequence at once.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_engine.h"

namespace dv::test {

// "state seq kind object", and " !" when the event carries a message.
inline std::vector<std::string> progress_lines(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events) {
    EXPECT_EQ(e.name, "schema-apply-progress");
    const auto& p = e.payload;
    std::string line = p["state"].get<std::string>() + " " + std::to_string(p["seq"].get<int>()) + " " +
                       p["kind"].get<std::string>() + " " + p["object"].get<std::string>();
    if (!p["message"].is_null()) line += " !";
    out.push_back(line);
  }
  return out;
}

}  // namespace dv::test

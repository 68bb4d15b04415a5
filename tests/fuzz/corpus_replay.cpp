// Replays a fuzz target's corpus under the ordinary test build, so that
// every input the fuzzer kept stays checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_entry.h"
#include "support/files.h"

TEST(FuzzCorpus, EveryInputPasses) {
  std::size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DV_CORPUS_DIR)) {
    const std::string bytes = dv::test::read_file(entry.path());
    SCOPED_TRACE(entry.path().string());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++inputs;
  }
  EXPECT_GT(inputs, 0u);
}

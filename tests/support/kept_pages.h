// A RowPageSink that keeps every page of a streamed read and stops taking
// after STOP_AFTER of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/traits.h"

namespace dv::test {

struct KeptPages final : dv::db::RowPageSink {
  std::size_t stop_after = SIZE_MAX;
  std::vector<dv::db::QueryResult> pages;
  bool page(dv::db::QueryResult& p) override {
    pages.push_back(p);
    return pages.size() < stop_after;
  }
};

}  // namespace dv::test

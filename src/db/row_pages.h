// Rows of one streaming read gathered into pages for a RowPageSink.
#pragma once

#include <algorithm>
#include <cstddef>

#include "db/records.h"
#include "db/traits.h"

namespace dv::db {

class PageFiller {
 public:
  PageFiller(RowPageSink& sink, std::size_t page_rows) : sink_(sink), page_rows_(std::max<std::size_t>(page_rows, 1)) {}

  // Whether the sink still takes rows; rows after it stopped are dropped.
  bool taking() const { return taking_; }
  // Where the next row goes (its columns are set by the first row).
  QueryResult& page() { return page_; }
  // Hands the page over once it is full.
  void row_added() {
    if (page_.rows.size() >= page_rows_) hand();
  }
  // Hands over the rows left, or the one empty page of an empty result.
  void finish() {
    if (taking_ && (!page_.rows.empty() || !handed_)) hand();
  }

 private:
  void hand() {
    handed_ = true;
    taking_ = sink_.page(page_);
    page_.rows.clear();
  }

  RowPageSink& sink_;
  std::size_t page_rows_;
  QueryResult page_;
  bool taking_ = true;
  bool handed_ = false;
};

}  // namespace dv::db

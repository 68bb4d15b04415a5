// The options of a CSV file, shared by its preview and its import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.h"

namespace dv::import {

struct CsvImportOptions {
  bool has_headers = true;
  std::optional<std::string> delimiter;  // absent or empty: detected
  std::optional<std::string> quote;      // absent or empty: the double quote
  std::optional<std::string> null_text;
  std::optional<std::string> encoding;  // absent: utf-8
  std::uint64_t batch_size = 500;
  bool truncate = false;
};

constexpr auto json_record(dv::json::Tag<CsvImportOptions>) {
  using dv::json::field;
  return dv::json::record<CsvImportOptions>(
             "CsvImportOptions", field("hasHeaders", &CsvImportOptions::has_headers),
             field("delimiter", &CsvImportOptions::delimiter), field("quote", &CsvImportOptions::quote),
             field("nullText", &CsvImportOptions::null_text), field("encoding", &CsvImportOptions::encoding),
             field("batchSize", &CsvImportOptions::batch_size), field("truncate", &CsvImportOptions::truncate))
      .all_default();
}

}  // namespace dv::import

// The walk through a backup's tape-format blocks and streams to the stream
// that carries the database pages; a raw data file is its own region.
#pragma once

#include <cstdint>

#include "core/expected.h"

namespace dv::bak {

struct DataRegion {
  std::uint64_t start = 0;
  std::uint64_t length = 0;  // as announced: may run past the file's end
};

inline constexpr const char* kNoDatabaseStream = "Geçerli bir SQL Server veritabanı akışı (MQDA) bulunamadı.";

Expected<DataRegion> find_data_region(int fd, std::uint64_t file_size);

}  // namespace dv::bak

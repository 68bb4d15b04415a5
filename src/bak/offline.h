// The offline commands' file work: each opens the file anew and releases it
// when done.
#pragma once

#include <cstdint>
#include <string>

#include "bak/bak_table_rows.h"
#include "bak/bak_types.h"
#include "core/expected.h"

namespace dv::bak {

Expected<BakInspection> inspect_bak_file(const std::string& file_path);
Expected<BakTablePreview> preview_bak_table(const std::string& file_path, const std::string& table_name,
                                            std::uint64_t limit);

}  // namespace dv::bak

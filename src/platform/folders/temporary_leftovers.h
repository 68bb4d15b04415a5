// A file being replaced is first written as ".NAME.tmp-XXXXXX" beside it. A
// studio killed meanwhile leaves that file behind; the folders such files
// are made in are kept in a list, and what is left there is removed at the
// next start. A writer holds a lock on its file while it writes, so the
// file of a studio still running is never taken.
#pragma once

#include <filesystem>
#include <string_view>

namespace dv::folders {

// Whether FILE_NAME has the form of such a temporary file.
bool is_temporary_name(std::string_view file_name);

// Removes, in every folder LIST names (one a line), the temporary files of
// this user that no writer holds; folders that are gone leave the list.
// Then records in LIST, for the rest of the process, each new folder a
// temporary file is made in. A list that cannot be read or written
// changes nothing.
void tidy_and_record_temporary_folders(const std::filesystem::path& list);

// Called for the folder of each temporary file before it is made; does
// nothing unless recording was turned on.
void note_temporary_folder(const std::filesystem::path& folder);

}  // namespace dv::folders

// A file being replaced is first written as ".NAME.tmp-XXXXXX" beside it. A
// studio killed meanwhile leaves that file behind. Each such file is
// recorded by name (with its writer's process) before it is made, and the
// record is dropped once the file is published or removed; what a record
// still names at the next start is removed then, and nothing else: never a
// file of the same form the studio did not make, never through a symbolic
// link, never a file whose writer still runs or that a program holds
// locked. The record's owner is the process that turned recording on; its
// bound is one line per temporary file open at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dv::folders {

// Whether FILE_NAME has the form of such a temporary file.
bool is_temporary_name(std::string_view file_name);

// Removes what the record in LIST names and nothing else: a file whose
// writer has ended and that no program holds locked, reached without
// following a symbolic link. A record of an older form, which named only
// folders, removes nothing. Then the process records in LIST each
// temporary file it makes. A list that cannot be read or written changes
// nothing.
void tidy_and_record_temporary_files(const std::filesystem::path& list);

// Creates, locked (flock, exclusive) and recorded when recording is on, a
// new file from PATH_TEMPLATE, whose last six characters are XXXXXX and are
// replaced with the name's; read-write, 0600, close-on-exec, never through
// a symbolic link at the name itself. Returns the descriptor, or -1 with
// errno set (nothing recorded then). The caller drops the record with
// forget_temporary_file once the file is published or removed.
int open_recorded_temporary(std::string& path_template);

// Drops the record of PATH made by this process; nothing when none.
void forget_temporary_file(const std::string& path);

}  // namespace dv::folders

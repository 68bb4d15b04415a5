// A file the user named for a command to create or replace. The same rules
// as for reading (an absolute path), and the final target, through any
// symbolic links, is absent or a regular file: a rename over a device node,
// a FIFO or a folder would destroy it or fail only at the end of the work.
#pragma once

#include <string>
#include <string_view>

#include "core/error_text.h"
#include "core/expected.h"

namespace dv::folders {

inline constexpr std::string_view kFileExists = "dosya zaten var";
inline constexpr std::string_view kNotAFolder = "bir klasör değil";

// The refusal of a file that is there already.
inline dv::Unexpected<dv::ErrorText> file_exists() {
  return dv::unexpected(dv::ErrorText(std::string(kFileExists), dv::ErrorKind::file_exists));
}

enum class Existing : bool { refuse, replace };

// Nothing when PATH may be written now: absolute, in an existing folder, and
// no file there (or a regular one when EXISTING is replace). Fails with
// kPathNotAbsolute, kNotARegularFile (also a link that leads nowhere),
// kFileExists (of kind file_exists: the page asks before it replaces) or the
// system's text.
dv::Expected<void, dv::ErrorText> check_user_target(const std::string& path, Existing existing);

// Nothing when PATH may hold files the command makes: absolute, and through
// any links an existing folder or nothing yet (the command creates it).
// Fails with kPathNotAbsolute, kNotAFolder (also a link that leads nowhere)
// or the system's text.
dv::Expected<void> check_user_folder(const std::string& path);

}  // namespace dv::folders

// Small file helpers for tests that check what the program wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dv::test {

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

// Writes text as the whole file, creating missing parent folders.
void write_file(const std::filesystem::path& p, const std::string& text);

// The regular files below DIR, relative to it, sorted; none when DIR does
// not exist.
std::vector<std::string> files_below(const std::filesystem::path& dir);

// Permission bits of p (0777 mask); 0 when it does not exist.
unsigned file_mode(const std::filesystem::path& p);

}  // namespace dv::test

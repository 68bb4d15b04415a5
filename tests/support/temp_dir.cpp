/*
 * Makes a uniquely named folder under the system's temporary path and deletes it with the object.
 */
#include "temp_dir.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace dv::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dravolin-test.XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace dv::test

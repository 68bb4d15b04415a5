// The paths a user may name by mistake where a command wants a file: a FIFO,
// a device, a folder, a relative or empty path, a link to a device and a
// link that leads nowhere. All but the relative and empty ones lie in a
// folder of their own, whose state before and after a call tells whether
// the call changed anything.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fifo.h"
#include "support/temp_dir.h"

namespace dv::test {

struct HostilePath {
  std::string what;
  std::string path;
};

class HostilePaths {
 public:
  HostilePaths();
  ~HostilePaths();
  HostilePaths(const HostilePaths&) = delete;
  HostilePaths& operator=(const HostilePaths&) = delete;
  const std::vector<HostilePath>& all() const { return paths_; }
  // Each entry of the folder with its kind and size, and whether the device
  // is still one: equal before and after a call that changed nothing.
  std::string state() const;
  bool fifo_waited() const { return fifo_->waited(); }
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::filesystem::path previous_cwd_;
  std::unique_ptr<Fifo> fifo_;
  std::string device_;
  std::vector<HostilePath> paths_;
};

}  // namespace dv::test

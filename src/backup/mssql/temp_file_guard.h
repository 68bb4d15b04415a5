// The owner of a temporary backup file (a ".part" file, the server's copy
// seen through a share, a test file) that must not outlive a failed run.
#pragma once

#include <string>

namespace dv::backup {

// Removes PATH when something is there; a failure goes to standard error
// only, as "Geçici MSSQL yedek dosyası temizlenemedi ({}): {}".
void report_bak_cleanup_failure(const std::string& path);

class TempBackupFileGuard {
 public:
  explicit TempBackupFileGuard(std::string path) : path_(std::move(path)) {}
  TempBackupFileGuard(const TempBackupFileGuard&) = delete;
  TempBackupFileGuard& operator=(const TempBackupFileGuard&) = delete;
  ~TempBackupFileGuard() {
    if (armed_) report_bak_cleanup_failure(path_);
  }

  const std::string& path() const { return path_; }
  // The file is kept (it has become the backup, or is someone else's now).
  void disarm() { armed_ = false; }

 private:
  std::string path_;
  bool armed_ = true;
};

}  // namespace dv::backup

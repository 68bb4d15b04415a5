/*
 * Tests each listed backup in turn and moves to the next after a problem, so one bad file hides no
 * other; an empty list gives ok.
 */
#include "backup/verify.h"

#include <sys/stat.h>

#include "backup/digest.h"

namespace dv::backup {

BackupVerifyResult verify_backups(const std::vector<LocalBackupManifest>& manifests) {
  BackupVerifyResult result;
  for (const auto& m : manifests) {
    struct stat st;
    if (::stat(m.file_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      result.errors.push_back(m.file_path + ": dosya bulunamadı");
      continue;
    }
    auto digest = sha256_file(m.file_path);
    if (!digest) {
      result.errors.push_back(m.file_path + ": checksum hesaplanamadı: " + digest.error());
      continue;
    }
    // The strings are compared exactly, so the recorded digest must use the letter case
    // sha256_file writes.
    if (*digest != m.sha256)
      result.errors.push_back(m.file_path + ": SHA-256 uyuşmuyor (beklenen " + m.sha256 + ", bulunan " + *digest +
                              ")");
  }
  result.ok = result.errors.empty();
  return result;
}

}  // namespace dv::backup

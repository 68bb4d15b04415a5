// The pack file being written: members stream into the ZIP archive with
// their SHA-256 taken on the way, and the list of members written so far.
// The archive grows in a new "{path}.part-XXXXXX" beside the target (0600)
// and replaces the target only when it is complete, so a failed or
// cancelled pack never spoils an older one; a cancelled one is removed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "core/expected.h"
#include "dbpack/pack_records.h"
#include "dbpack/zip_writer.h"
#include "platform/folders/user_target.h"

namespace dv::dbpack {

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// A member made apart from the pack (PackWriter::spool) and put in whole
// later (PackWriter::append): its bytes deflated and digested on the way
// as write would, so that the pack's bytes are the same either way.
class PackSpool {
 public:
  // "Arşive yazılamadı ({}): {}".
  dv::Expected<void> write(std::string_view bytes);
  // Its last block deflated (else append does it).
  dv::Expected<void> end();
  const std::string& name() const { return name_; }

 private:
  friend class PackWriter;
  PackSpool(std::string name, ZipSpool zip, Digest md) : name_(std::move(name)), zip_(std::move(zip)), md_(std::move(md)) {}
  std::string name_;
  ZipSpool zip_;
  Digest md_;
  std::uint64_t size_ = 0;
  bool ended_ = false;
};

class PackWriter {
 public:
  // "Paket dosyası oluşturulamadı: {}" with the system's text. With EXISTING
  // refuse, finish never replaces a file that took the path meanwhile.
  static dv::Expected<PackWriter> create(const std::string& path, unsigned threads = 0,
                                         dv::folders::Existing existing = dv::folders::Existing::replace);

  PackWriter(PackWriter&&) noexcept;
  PackWriter& operator=(PackWriter&&) noexcept;
  // Without finish: the partial archive is closed readable where it stands.
  ~PackWriter();

  // "Arşiv dosyası başlatılamadı ({}): {}" (member name, the ZIP writer's text).
  dv::Expected<void> begin_member(const std::string& name);
  // "Arşive yazılamadı ({}): {}"; a failed write or end cuts the member off.
  dv::Expected<void> write(std::string_view bytes);
  dv::Expected<void> end_member();
  // Drops the open member (its data is cut from the file).
  void cut_member();
  // A member given whole.
  dv::Expected<void> write_member(const std::string& name, std::string_view bytes);

  // A member NAME to be written apart, on any thread, while the pack is
  // open; one outgrowing memory goes on in an unnamed file beside the pack.
  dv::Expected<PackSpool> spool(std::string name) const;
  // SPOOL as the next member; "Arşive yazılamadı ({}): {}".
  dv::Expected<void> append(PackSpool spool);

  // Every member ended so far, in order.
  const std::vector<PackFileEntry>& files() const { return files_; }

  // "Paket arşivi tamamlanamadı: {}": the central directory, the file
  // flushed and renamed over the target.
  dv::Expected<void> finish();
  // Closes the archive as it is and answers where it stays.
  std::string abandon();
  // Closes the archive and removes it: nothing of the pack remains.
  void discard();

  const std::string& target_path() const { return path_; }
  const std::string& partial_path() const { return partial_; }

 private:
  PackWriter(std::string path, std::string partial, ZipWriter zip, dv::folders::Existing existing);

  std::string path_;
  dv::folders::Existing existing_;
  std::string partial_;
  std::unique_ptr<ZipWriter> zip_;  // null once closed
  Digest md_;
  std::string member_;  // the open member's name, empty when none
  std::uint64_t member_size_ = 0;
  bool open_ = false;
  std::vector<PackFileEntry> files_;
};

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace dv::dbpack

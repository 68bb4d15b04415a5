/*
 * Streams members into a ZIP archive under a temporary name and moves it to the target path once
 * it is complete. A member either passes through begin_member, write and end_member, or is built
 * apart in a PackSpool and put in by append. Both ways record its path, plain size and SHA-256 in
 * files_ only after the archive has accepted it. A null zip_ marks the pack as closed: finish and
 * abandon move it out, and later attempts to add a member are refused.
 */
#include "dbpack/pack_writer.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/folders/atomic_write.h"
#include "platform/folders/user_folders.h"
#include "platform/folders/user_target.h"

namespace dv::dbpack {

namespace {

// Each byte gives two digits, high half first: 0xAF becomes "af" and 0x05 becomes "05", so a
// 32-byte digest is always 64 characters.
std::string hex(const unsigned char* digest, unsigned len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return hex(digest, len);
}

// EVP_MD_CTX_new may answer null, which a constructor cannot report; create tests md_ afterwards.
PackWriter::PackWriter(std::string path, std::string partial, ZipWriter zip, dv::folders::Existing existing)
    : path_(std::move(path)),
      existing_(existing),
      partial_(std::move(partial)),
      zip_(std::make_unique<ZipWriter>(std::move(zip))),
      md_(EVP_MD_CTX_new()) {}

PackWriter::PackWriter(PackWriter&&) noexcept = default;
PackWriter& PackWriter::operator=(PackWriter&&) noexcept = default;
PackWriter::~PackWriter() = default;

dv::Expected<PackWriter> PackWriter::create(const std::string& path, unsigned threads,
                                            dv::folders::Existing existing) {
  // Checked again before the rename at the end, which is what replaces.
  if (auto target = dv::folders::check_user_target(path, existing); !target)
    return dv::unexpected("Paket dosyası oluşturulamadı: " + target.error());
  // Beside the target, so that the final rename stays within one file system. The call below
  // replaces the X's in place, and from then on partial names the real file.
  std::string partial = path + ".part-XXXXXX";
  const int fd = dv::folders::open_new_temporary(partial);
  if (fd < 0) return dv::unexpected("Paket dosyası oluşturulamadı: " + dv::folders::system_error_text(errno));
  auto zip = ZipWriter::open(fd, threads);
  if (!zip) {
    ::unlink(partial.c_str());
    return dv::unexpected("Paket dosyası oluşturulamadı: " + zip.error());
  }
  PackWriter w(path, std::move(partial), std::move(*zip), existing);
  if (!w.md_) return dv::unexpected(std::string("Paket dosyası oluşturulamadı: SHA-256 başlatılamadı"));
  return w;
}

dv::Expected<void> PackWriter::begin_member(const std::string& name) {
  auto fail = [&](const std::string& why) { return dv::unexpected("Arşiv dosyası başlatılamadı (" + name + "): " + why); };
  if (!zip_) return fail("paket kapalı");
  auto r = zip_->begin(name);
  if (!r) return fail(r.error());
  if (EVP_DigestInit_ex(md_.get(), EVP_sha256(), nullptr) != 1) {
    // cut_member would do nothing here, because open_ is not set yet.
    zip_->cut();
    return fail("SHA-256 başlatılamadı");
  }
  member_ = name;
  member_size_ = 0;
  open_ = true;
  return {};
}

dv::Expected<void> PackWriter::write(std::string_view bytes) {
  if (!open_) return dv::unexpected("Arşive yazılamadı (" + member_ + "): açık girdi yok");
  // Digesting before the write is harmless if the write fails: the member is then cut, and the
  // next begin_member starts the digest afresh.
  EVP_DigestUpdate(md_.get(), bytes.data(), bytes.size());
  auto r = zip_->write(bytes);
  if (!r) {
    // Built before the cut, which clears member_.
    const std::string text = "Arşive yazılamadı (" + member_ + "): " + r.error();
    cut_member();
    return dv::unexpected(text);
  }
  member_size_ += bytes.size();
  return {};
}

dv::Expected<void> PackWriter::end_member() {
  if (!open_) return dv::unexpected("Arşive yazılamadı (" + member_ + "): açık girdi yok");
  // The entry is closed first, so a member the archive could not complete never reaches files_.
  auto r = zip_->end();
  if (!r) {
    const std::string text = "Arşive yazılamadı (" + member_ + "): " + r.error();
    cut_member();
    return dv::unexpected(text);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(md_.get(), digest, &len);
  files_.push_back({std::move(member_), member_size_, hex(digest, len)});
  // A moved-from string has no guaranteed content, and member_ must be empty when no member is
  // open.
  member_.clear();
  open_ = false;
  return {};
}

// Does nothing without an open member, so finish and abandon call it unconditionally.
void PackWriter::cut_member() {
  if (!open_) return;
  zip_->cut();
  open_ = false;
  member_.clear();
}

// The first failure skips the remaining steps and is returned; write and end_member have by then
// cut the member themselves.
dv::Expected<void> PackWriter::write_member(const std::string& name, std::string_view bytes) {
  auto r = begin_member(name);
  if (r) r = write(bytes);
  if (r) r = end_member();
  return r;
}

// Nothing is in the pack yet, so a failure here has no entry to cut.
dv::Expected<void> PackSpool::write(std::string_view bytes) {
  EVP_DigestUpdate(md_.get(), bytes.data(), bytes.size());
  auto r = zip_.write(bytes);
  if (!r) return dv::unexpected("Arşive yazılamadı (" + name_ + "): " + r.error());
  size_ += bytes.size();
  return {};
}

dv::Expected<void> PackSpool::end() {
  // Lets append call end again on a spool its maker has already ended.
  if (ended_) return {};
  auto r = zip_.end();
  if (!r) return dv::unexpected("Arşive yazılamadı (" + name_ + "): " + r.error());
  ended_ = true;
  return {};
}

dv::Expected<PackSpool> PackWriter::spool(std::string name) const {
  auto fail = [&](const std::string& why) { return dv::unexpected("Arşiv dosyası başlatılamadı (" + name + "): " + why); };
  if (!zip_) return fail("paket kapalı");
  // Each spool has its own digest, so it shares no hashing state with the pack or with other
  // spools.
  Digest md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return fail("SHA-256 başlatılamadı");
  std::string folder = std::filesystem::path(partial_).parent_path().string();
  // A bare file name such as "a.zip" has no parent path; the current folder stands in.
  if (folder.empty()) folder = ".";
  ZipSpool zip = zip_->spool(std::move(folder));
  return PackSpool(std::move(name), std::move(zip), std::move(md));
}

dv::Expected<void> PackWriter::append(PackSpool spool) {
  // Reads spool.name_ when called, so the name may be moved out only after the last possible
  // failure.
  auto fail = [&](const std::string& why) { return dv::unexpected("Arşive yazılamadı (" + spool.name_ + "): " + why); };
  if (!zip_) return fail("paket kapalı");
  // Members lie one after another in the archive, so none can go in while another is half written.
  if (open_) return fail("önceki girdi açık");
  // This error already carries the prefix and the name, so it is passed on without fail.
  if (auto ended = spool.end(); !ended) return dv::unexpected(std::move(ended).error());
  auto r = zip_->append(spool.name_, std::move(spool.zip_));
  if (!r) return fail(r.error());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(spool.md_.get(), digest, &len);
  files_.push_back({std::move(spool.name_), spool.size_, hex(digest, len)});
  return {};
}

dv::Expected<void> PackWriter::finish() {
  if (!zip_) return dv::unexpected(std::string("Paket arşivi tamamlanamadı: paket kapalı"));
  // A member still open is dropped, not ended: a half-written one must not look complete.
  cut_member();
  // Moved out before anything can fail, so a second finish reports a closed pack. After a failure
  // the partial file can still be removed with discard.
  std::unique_ptr<ZipWriter> zip = std::move(zip_);
  auto r = zip->finish();
  if (!r) return dv::unexpected("Paket arşivi tamamlanamadı: " + r.error());
  if (auto target = dv::folders::check_user_target(path_, existing_); !target)
    return dv::unexpected("Paket arşivi tamamlanamadı: " + target.error());
  if (auto published = dv::folders::publish_file(partial_, path_, existing_); !published)
    return dv::unexpected("Paket arşivi tamamlanamadı: " + published.error());
  return {};
}

// Called again, or after finish, it only returns the path.
std::string PackWriter::abandon() {
  cut_member();
  if (zip_) {
    std::unique_ptr<ZipWriter> zip = std::move(zip_);
    (void)zip->finish();  // what stands is readable; a failure here leaves it as it is
  }
  return partial_;
}

void PackWriter::discard() {
  (void)abandon();
  ::unlink(partial_.c_str());
}

}  // namespace dv::dbpack

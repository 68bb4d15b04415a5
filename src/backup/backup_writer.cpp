/*
 * Writes a backup file through an optional gzip or zstd encoder and, on request, hashes what lands
 * on disk. Bytes given to the writer pass through the encoder into a fixed buffer, and from there
 * through a single function that writes them and then feeds the digest. The encoder, descriptor
 * and checksums live in one heap-allocated state, which finishing takes away, so a finished writer
 * refuses further calls. Finishing is required for a complete file: destroying the writer only
 * releases its resources.
 */
#include "backup/backup_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include "backup/digest.h"
#include "platform/folders/user_folders.h"

namespace dv::backup {

namespace {

constexpr std::size_t kOutBuffer = 32 * 1024;
// Carries nothing from the run, such as a name or a time, so it is identical for each gzip member.
constexpr unsigned char kGzipHeader[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF};

dv::Unexpected<std::string> os_error(int err) { return dv::unexpected(dv::folders::system_error_text(err)); }

// Retries interrupted writes; a write that takes nothing fails.
bool write_all(int fd, const void* data, std::size_t size, int& err) {
  // A write may take only part of the block: if 20000 of 32768 bytes are taken, the loop goes on
  // with the remaining 12768.
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    // Without this a write that takes nothing would repeat forever.
    if (n == 0) {
      err = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Kept behind a pointer so that its address is stable: zlib's internal state points back to the
// z_stream, which therefore must not move after deflateInit2.
struct BackupWriter::State {
  BackupCompression compression = BackupCompression::None;
  int fd = -1;
  z_stream z{};
  // Set only once deflateInit2 succeeded, so the destructor never ends a stream that was not
  // started.
  bool z_open = false;
  // Runs over the uncompressed input, unlike the digest, which sees the bytes of the file.
  std::uint32_t crc = 0;
  std::uint32_t length = 0;  // modulo 2^32, as the trailer stores it
  ZSTD_CCtx* zstd = nullptr;
  std::vector<unsigned char> out;
  Sha256* digest = nullptr;

  ~State() {
    if (z_open) deflateEnd(&z);
    if (zstd) ZSTD_freeCCtx(zstd);
    if (fd >= 0) ::close(fd);
  }

  // The header, encoder output and trailer all come through here. The digest is updated only after
  // the whole block is written, so a failed block is not counted.
  dv::Expected<void> put(const void* data, std::size_t size) {
    int err = 0;
    if (!write_all(fd, data, size, err)) return os_error(err);
    if (digest) digest->update(std::string_view(static_cast<const char*>(data), size));
    return {};
  }

  // Runs Deflate with FLUSH over what avail_in holds, writing every full or
  // final buffer; true when the stream ended (Z_FINISH).
  dv::Expected<void> deflate_pass(int flush) {
    for (;;) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = deflate(&z, flush);
      // Only a stream error is fatal. Z_BUF_ERROR just means no progress was possible, which can
      // happen on the extra turn described below.
      if (rc == Z_STREAM_ERROR) return dv::unexpected(std::string(z.msg ? z.msg : "deflate"));
      const std::size_t produced = out.size() - z.avail_out;
      if (produced > 0) {
        auto w = put(out.data(), produced);
        if (!w) return w;
      }
      // With no input left but the buffer exactly full, more output may be pending, so another
      // turn is made: avail_out 0 repeats, avail_out above 0 is done. Finishing instead waits for
      // the end of the stream.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return {};
    }
  }

  dv::Expected<void> zstd_pass(ZSTD_inBuffer& in, ZSTD_EndDirective mode) {
    for (;;) {
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      const std::size_t left = ZSTD_compressStream2(zstd, &o, &in, mode);
      if (ZSTD_isError(left)) return dv::unexpected(std::string(ZSTD_getErrorName(left)));
      if (o.pos > 0) {
        auto w = put(out.data(), o.pos);
        if (!w) return w;
      }
      // When ending, 0 left means the frame is fully flushed. When continuing, that value is only
      // a hint, so consumed input decides, and some data may stay in the encoder until later.
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return {};
    }
  }
};

// Defined here with the moves and the destructor because unique_ptr needs the complete State to
// delete it.
BackupWriter::BackupWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
BackupWriter::BackupWriter(BackupWriter&&) noexcept = default;
BackupWriter& BackupWriter::operator=(BackupWriter&&) noexcept = default;
BackupWriter::~BackupWriter() = default;

namespace {

dv::Expected<void> open_writer(const std::string& path, BackupCompression compression, bool append,
                               Sha256* digest, BackupWriter::State* s) {
  s->digest = digest;
  // Appending leaves out O_CREAT, so a missing file is an error rather than a new, partial backup.
  // A created file is readable by its owner only.
  const int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : (O_CREAT | O_TRUNC));
  s->fd = ::open(path.c_str(), flags, 0600);
  if (s->fd < 0) {
    // Taken before the message is put together, since the string work could change errno.
    const std::string why = dv::folders::system_error_text(errno);
    return dv::unexpected((append ? "Yedek dosyası açılamadı (" : "Yedek dosyası oluşturulamadı (") + path +
                          "): " + why);
  }
  s->compression = compression;
  if (compression == BackupCompression::Gzip) {
    s->out.resize(kOutBuffer);
    // Negative window bits select raw Deflate, which is why the header and trailer are written
    // separately.
    if (deflateInit2(&s->z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return dv::unexpected(std::string("Gzip yazıcısı başlatılamadı"));
    s->z_open = true;
    s->crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    auto w = s->put(kGzipHeader, sizeof kGzipHeader);
    if (!w) return w;
  } else if (compression == BackupCompression::Zstd) {
    s->out.resize(kOutBuffer);
    s->zstd = ZSTD_createCCtx();
    if (!s->zstd) return dv::unexpected(std::string("Zstandard yazıcısı başlatılamadı: Allocation error"));
    // Level 0 selects the library's default, and loading a null dictionary means none is used.
    std::size_t rc = ZSTD_CCtx_setParameter(s->zstd, ZSTD_c_compressionLevel, 0);
    if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_loadDictionary(s->zstd, nullptr, 0);
    if (ZSTD_isError(rc))
      return dv::unexpected("Zstandard yazıcısı başlatılamadı: " + std::string(ZSTD_getErrorName(rc)));
  }
  return {};
}

}  // namespace

dv::Expected<BackupWriter> BackupWriter::create(const std::string& path, BackupCompression compression,
                                                Sha256* digest) {
  auto s = std::make_unique<State>();
  auto r = open_writer(path, compression, false, digest, s.get());
  if (!r) return dv::unexpected(std::move(r).error());
  return BackupWriter(std::move(s));
}

dv::Expected<BackupWriter> BackupWriter::reopen(const std::string& path, BackupCompression compression,
                                                Sha256* digest) {
  auto s = std::make_unique<State>();
  auto r = open_writer(path, compression, true, digest, s.get());
  if (!r) return dv::unexpected(std::move(r).error());
  return BackupWriter(std::move(s));
}

dv::Expected<std::uint64_t> BackupWriter::write(std::string_view bytes) {
  if (!state_) return dv::unexpected(std::string("Yedek yazıcısı kapalı."));
  if (bytes.empty()) return std::uint64_t{0};
  State& s = *state_;
  switch (s.compression) {
    case BackupCompression::Gzip: {
      // avail_in is 32 bits wide: feed a huge block in slices.
      std::string_view rest = bytes;
      while (!rest.empty()) {
        // Slices of 1 GiB at most: a block of 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const std::size_t n = std::min<std::size_t>(rest.size(), 1u << 30);
        // zlib's field is not const, but deflate only reads the input.
        s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
        s.z.avail_in = static_cast<uInt>(n);
        s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, reinterpret_cast<const Bytef*>(rest.data()), n));
        s.length += static_cast<std::uint32_t>(n);
        auto r = s.deflate_pass(Z_NO_FLUSH);
        if (!r) return dv::unexpected(std::move(r).error());
        rest.remove_prefix(n);
      }
      break;
    }
    case BackupCompression::Zstd: {
      ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
      auto r = s.zstd_pass(in, ZSTD_e_continue);
      if (!r) return dv::unexpected(std::move(r).error());
      break;
    }
    case BackupCompression::None: {
      auto r = s.put(bytes.data(), bytes.size());
      if (!r) return dv::unexpected(std::move(r).error());
      break;
    }
  }
  return static_cast<std::uint64_t>(bytes.size());
}

dv::Expected<std::uint64_t> BackupWriter::finish() {
  if (!state_) return dv::unexpected(std::string("Yedek yazıcısı zaten kapalı."));
  // Moving the state out first closes the writer on each path; on an early return the State
  // destructor releases the descriptor and the encoder.
  std::unique_ptr<State> s = std::move(state_);
  if (s->compression == BackupCompression::Gzip) {
    s->z.next_in = nullptr;
    s->z.avail_in = 0;
    auto r = s->deflate_pass(Z_FINISH);
    unsigned char trailer[8];
    // Both numbers are stored lowest byte first: a CRC of 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) {
      trailer[i] = static_cast<unsigned char>(s->crc >> (8 * i));
      trailer[4 + i] = static_cast<unsigned char>(s->length >> (8 * i));
    }
    if (r) r = s->put(trailer, sizeof trailer);
    if (!r) return dv::unexpected("Gzip tamamlanamadı: " + r.error());
  } else if (s->compression == BackupCompression::Zstd) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    auto r = s->zstd_pass(in, ZSTD_e_end);
    if (!r) return dv::unexpected("Zstandard tamamlanamadı: " + r.error());
  }
  // Measured after the last write. For a reopened file it is the size of the whole file, earlier
  // members included, which the client dump's checkpoints rely on.
  struct stat st;
  if (::fstat(s->fd, &st) != 0)
    return dv::unexpected("Yedek dosyası boyutu okunamadı: " + dv::folders::system_error_text(errno));
  // Cleared before closing so that the destructor cannot close the same descriptor number again.
  const int fd = std::exchange(s->fd, -1);
  if (::close(fd) != 0 && errno != EINTR)
    return dv::unexpected("Yedek dosyası boyutu okunamadı: " + dv::folders::system_error_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace dv::backup

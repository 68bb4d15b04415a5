/*
 * Reads members of a .dbpack ZIP through libzip, over a file descriptor that several readers can
 * share. open makes the shared OpenFile, and over builds a zip handle on it through the
 * pread_source callback; reader repeats that second step for a further independent handle.
 * read_text and stream both go through read_member, which pushes chunks into a sink and reports
 * how it ended in a ReadEnd, from which they choose the error text.
 */
#include "dbpack/pack_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "core/text/utf8.h"
#include "platform/folders/user_file.h"
#include "platform/folders/user_folders.h"

namespace dv::dbpack {

namespace {

constexpr std::string_view kNotFound = "specified file not found in archive";
constexpr std::string_view kBadCrc = "Invalid checksum";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kTooLong = "bildirilen boyutundan uzun";
constexpr std::size_t kReadChunk = 256 * 1024;

std::string member_not_found(const std::string& name, std::string_view why) {
  return "Arşivde '" + name + "' bulunamadı: " + std::string(why);
}
std::string member_unreadable(const std::string& name, std::string_view why) {
  return "'" + name + "' okunamadı: " + std::string(why);
}

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string out = zip_error_strerror(&e);
  zip_error_fini(&e);
  return out;
}

// How a read of one member ended.
struct ReadEnd {
  // At most one of these is set, as each way of failing ends the read.
  std::optional<std::string> open_failure;  // "Arşivde ... bulunamadı"
  std::optional<std::string> read_failure;  // the inner text of "okunamadı"
  bool crc_failed = false;
  std::optional<std::string> sink_failure;
};

ReadEnd read_member(zip* z, const std::string& name, const PackArchive::Sink& sink) {
  ReadEnd end;
  const zip_int64_t index = zip_name_locate(z, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    end.open_failure = member_not_found(name, kNotFound);
    return end;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    end.open_failure = member_not_found(name, zip_strerror(z));
    return end;
  }
  zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
  if (!f) {
    end.open_failure = member_not_found(name, zip_strerror(z));
    return end;
  }
  const bool sized = (st.valid & ZIP_STAT_SIZE) != 0;
  std::string buffer(kReadChunk, '\0');
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(f, buffer.data(), buffer.size());
    if (n < 0) {
      zip_error_t* e = zip_file_get_error(f);
      // libzip checks the CRC when the data runs out, so the sink has had the member's bytes by
      // then. It is kept apart from other read errors because read_text tests the UTF-8 first.
      if (zip_error_code_zip(e) == ZIP_ER_CRC) end.crc_failed = true;
      else end.read_failure = zip_error_strerror(e);
      break;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Tested before the sink sees the chunk: with 100 bytes declared, a chunk that brings the
    // total to 101 is not passed on.
    if (sized && total > st.size) {
      end.read_failure = std::string(kTooLong);
      break;
    }
    if (auto taken = sink(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !taken) {
      end.sink_failure = std::move(taken).error();
      break;
    }
  }
  zip_fclose(f);
  return end;
}

// One reader's view of the shared descriptor: positioned reads only, so
// readers on other threads never move each other's place.
struct PreadSource {
  int fd;
  std::uint64_t size;
  std::uint64_t offset = 0;
  zip_error_t error;
};

// libzip drives the source through these commands. The state lives until ZIP_SOURCE_FREE deletes
// it; the descriptor is not closed here, as OpenFile owns it.
zip_int64_t pread_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<PreadSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Clamped to what is left: size 100 and offset 90 turn a request for 64 bytes into 10, and
      // an offset past the end gives 0 instead of wrapping below zero.
      const std::uint64_t n = std::min<std::uint64_t>(len, s->size - std::min(s->offset, s->size));
      std::uint64_t done = 0;
      while (done < n) {
        // pread may return less than asked, so it is repeated until n bytes are in; a file that
        // has become shorter ends the loop early with what was read.
        const ssize_t r = ::pread(s->fd, static_cast<char*>(data) + done, n - done, static_cast<off_t>(s->offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
          zip_error_set(&s->error, ZIP_ER_READ, errno);
          return -1;
        }
        if (r == 0) break;
        done += static_cast<std::uint64_t>(r);
      }
      s->offset += done;
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(s->offset, s->size, data, len, &s->error);
      if (to < 0) return -1;
      s->offset = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->offset);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

// The pack's descriptor, shared by every reader of it and closed with the last.
struct PackArchive::OpenFile {
  OpenFile(int f, std::uint64_t n) : fd(f), size(n) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd); }
  const int fd;
  const std::uint64_t size;
};

void PackArchive::Closer::operator()(zip* z) const { zip_discard(z); }

PackArchive::PackArchive(std::shared_ptr<const OpenFile> file, std::unique_ptr<zip, Closer> z)
    : file_(std::move(file)), zip_(std::move(z)) {}
PackArchive::PackArchive(PackArchive&&) noexcept = default;
PackArchive& PackArchive::operator=(PackArchive&&) noexcept = default;
PackArchive::~PackArchive() = default;

dv::Expected<PackArchive> PackArchive::open(const std::string& path) {
  auto file = dv::folders::open_user_file(path);
  if (!file) return dv::unexpected("Paket dosyası açılamadı: " + file.error());
  const std::uint64_t size = file->size();
  return over(std::make_shared<const OpenFile>(file->release(), size));
}

// A libzip handle and its read position serve one thread at a time, so a further thread takes its
// own reader; the descriptor is not opened again.
dv::Expected<PackArchive> PackArchive::reader() const { return over(file_); }

std::uint64_t PackArchive::file_size() const { return file_->size; }

dv::Expected<PackArchive> PackArchive::over(std::shared_ptr<const OpenFile> file) {
  zip_error_t err;
  zip_error_init(&err);
  // Ownership moves in steps: state belongs to this function until the source is created, then to
  // the source, whose ZIP_SOURCE_FREE deletes it, and the source belongs to the archive once that
  // opens. A failure at either step frees what is still held here.
  auto* state = new PreadSource{file->fd, file->size, 0, {}};
  zip_error_init(&state->error);
  zip_source_t* src = zip_source_function_create(pread_source, state, &err);
  if (!src) {
    zip_error_fini(&state->error);
    delete state;
  }
  // ZIP_CHECKCONS makes libzip compare the local headers with the central directory and refuse an
  // inconsistent archive.
  zip* z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
  if (!z) {
    if (src) zip_source_free(src);  // the archive owns the source only when it opens
    std::string text = "Geçersiz .dbpack ZIP arşivi: " + zip_error_text(zip_error_code_zip(&err));
    zip_error_fini(&err);
    return dv::unexpected(std::move(text));
  }
  zip_error_fini(&err);
  // The handle works on a bare descriptor number, so file_ must keep the OpenFile alive as long as
  // the handle is used.
  return PackArchive(std::move(file), std::unique_ptr<zip, Closer>(z));
}

std::uint64_t PackArchive::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::optional<std::uint64_t> PackArchive::declared_size(const std::string& name) const {
  const zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return std::nullopt;
  return st.size;
}

dv::Expected<std::string> PackArchive::read_text(const std::string& name, std::uint64_t limit) const {
  // An early refusal from the declared size, before anything is unpacked. A missing member passes
  // here and is reported by read_member.
  if (auto size = declared_size(name); size && *size > limit)
    return dv::unexpected(member_unreadable(name, std::to_string(limit >> 20) + " MiB sınırını aşıyor"));
  std::string text;
  const ReadEnd end = read_member(zip_.get(), name, [&](std::string_view bytes) -> dv::Expected<void> {
    // Checked again on the real bytes, as the declared size may be absent. The limit is shown in
    // whole MiB: 67108864 >> 20 gives 64.
    if (text.size() + bytes.size() > limit)
      return dv::unexpected(member_unreadable(name, std::to_string(limit >> 20) + " MiB sınırını aşıyor"));
    text.append(bytes);
    return {};
  });
  if (end.open_failure) return dv::unexpected(*end.open_failure);
  if (end.sink_failure) return dv::unexpected(*end.sink_failure);
  if (end.read_failure) return dv::unexpected(member_unreadable(name, *end.read_failure));
  // UTF-8 comes before the CRC, so a damaged member whose text is no longer valid is reported as
  // not UTF-8, not as a bad checksum.
  if (!dv::text::is_valid_utf8(text)) return dv::unexpected(member_unreadable(name, kNotUtf8));
  if (end.crc_failed) return dv::unexpected(member_unreadable(name, kBadCrc));
  return text;
}

// The sink gets the bytes before the CRC is known, so the caller must not count them as good until
// this returns without error.
dv::Expected<void> PackArchive::stream(const std::string& name, const Sink& sink) const {
  const ReadEnd end = read_member(zip_.get(), name, sink);
  if (end.open_failure) return dv::unexpected(*end.open_failure);
  if (end.sink_failure) return dv::unexpected(*end.sink_failure);
  if (end.read_failure) return dv::unexpected(member_unreadable(name, *end.read_failure));
  if (end.crc_failed) return dv::unexpected(member_unreadable(name, kBadCrc));
  return {};
}

}  // namespace dv::dbpack

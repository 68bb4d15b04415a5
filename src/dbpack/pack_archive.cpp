#include "dbpack/pack_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include "core/text/utf8.h"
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
      if (zip_error_code_zip(e) == ZIP_ER_CRC) end.crc_failed = true;
      else end.read_failure = zip_error_strerror(e);
      break;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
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

}  // namespace

void PackArchive::Closer::operator()(zip* z) const { zip_discard(z); }

PackArchive::PackArchive(PackArchive&&) noexcept = default;
PackArchive& PackArchive::operator=(PackArchive&&) noexcept = default;
PackArchive::~PackArchive() = default;

dv::Expected<PackArchive> PackArchive::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return dv::unexpected("Paket dosyası açılamadı: " + dv::folders::system_error_text(errno));
  struct stat st {};
  const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  int err = 0;
  zip* z = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) {
    ::close(fd);  // zip_fdopen owns the descriptor only when it succeeds
    return dv::unexpected("Geçersiz .dbpack ZIP arşivi: " + zip_error_text(err));
  }
  return PackArchive(std::unique_ptr<zip, Closer>(z), size);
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
  if (auto size = declared_size(name); size && *size > limit)
    return dv::unexpected(member_unreadable(name, std::to_string(limit >> 20) + " MiB sınırını aşıyor"));
  std::string text;
  const ReadEnd end = read_member(zip_.get(), name, [&](std::string_view bytes) -> dv::Expected<void> {
    if (text.size() + bytes.size() > limit)
      return dv::unexpected(member_unreadable(name, std::to_string(limit >> 20) + " MiB sınırını aşıyor"));
    text.append(bytes);
    return {};
  });
  if (end.open_failure) return dv::unexpected(*end.open_failure);
  if (end.sink_failure) return dv::unexpected(*end.sink_failure);
  if (end.read_failure) return dv::unexpected(member_unreadable(name, *end.read_failure));
  if (!dv::text::is_valid_utf8(text)) return dv::unexpected(member_unreadable(name, kNotUtf8));
  if (end.crc_failed) return dv::unexpected(member_unreadable(name, kBadCrc));
  return text;
}

dv::Expected<void> PackArchive::stream(const std::string& name, const Sink& sink) const {
  const ReadEnd end = read_member(zip_.get(), name, sink);
  if (end.open_failure) return dv::unexpected(*end.open_failure);
  if (end.sink_failure) return dv::unexpected(*end.sink_failure);
  if (end.read_failure) return dv::unexpected(member_unreadable(name, *end.read_failure));
  if (end.crc_failed) return dv::unexpected(member_unreadable(name, kBadCrc));
  return {};
}

}  // namespace dv::dbpack

/*
 * Gathers a dump's text in memory and writes it to a file in large pieces. put() fills the buffer
 * and flushes it when full; a failed write is kept in error_ and shows through halted(), and
 * finish() writes the rest and commits. Once clear() or finish() has dropped the file, put()
 * ignores further text.
 */
#include "dump/script_file.h"

#include "core/text/utf8.h"

namespace dv::dump {
namespace {

// Large enough for few writes, small enough to stay in the cache while it
// is encoded.
constexpr std::size_t kFlushAt = std::size_t{1} << 20;

}  // namespace

dv::Expected<std::unique_ptr<ScriptFile>, dv::ErrorText> ScriptFile::open(const std::string& path,
                                                                          const std::optional<std::string>& encoding,
                                                                          bool overwrite) {
  auto file = export_::TextFileOut::open(path, encoding, overwrite);
  if (!file) return dv::unexpected(std::move(file.error()));
  return std::unique_ptr<ScriptFile>(new ScriptFile(std::move(*file)));
}

void ScriptFile::put(std::string_view text) {
  if (error_ || !file_) return;
  if (dv::text::is_valid_utf8(text)) text_ += text;
  else text_ += dv::text::to_valid_utf8(text);
  if (text_.size() >= kFlushAt) flush();
}

void ScriptFile::flush() {
  if (auto w = file_->write(text_); !w) error_ = std::move(w.error());
  text_.clear();
}

void ScriptFile::clear() {
  file_.reset();
  text_.clear();
}

bool ScriptFile::halted() const { return error_ || (job_ && job_->cancelled()); }

std::string ScriptFile::halt_reason() const { return error_ ? *error_ : std::string(kDumpStopped); }

dv::Expected<std::uint64_t> ScriptFile::finish() {
  if (!file_) return dv::unexpected(std::string(kDumpStopped));
  if (!text_.empty()) flush();
  // Asked after the flush, since that last write may be the one that failed. The size is then read
  // before the commit, as the file object is dropped right after it.
  if (halted()) return dv::unexpected(halt_reason());
  const std::uint64_t bytes = file_->bytes();
  auto done = file_->commit();
  file_.reset();
  if (!done) return dv::unexpected(std::move(done.error()));
  return bytes;
}

}  // namespace dv::dump

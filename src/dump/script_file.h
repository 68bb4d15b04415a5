// A dump written straight to its file a megabyte at a time, so that no
// whole script is held: the file shows at its path only once finished.
// A write that fails, or a cancel of the job it runs under, halts the dump
// before its next row, and nothing of the file is left.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_text.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "dump/script_sink.h"
#include "export/text_files/text_file_out.h"

namespace dv::dump {

inline constexpr std::string_view kDumpStopped = "Döküm durduruldu; dosya değiştirilmedi";

class ScriptFile final : public ScriptSink {
 public:
  // The path's rules and texts are save_export_file's.
  static dv::Expected<std::unique_ptr<ScriptFile>, dv::ErrorText> open(const std::string& path,
                                                                       const std::optional<std::string>& encoding,
                                                                       bool overwrite);

  // The text as the reply's string would carry it: bytes that are not
  // UTF-8 replaced.
  void put(std::string_view text) override;
  // The file dropped.
  void clear() override;
  bool halted() const override;
  std::string halt_reason() const override;
  // The dump ends before its next row once JOB is cancelled; JOB outlives
  // the writing.
  void run_under(const dv::jobs::JobRegistration& job) { job_ = &job; }
  // The rest written and the file put at its path: the bytes it holds.
  dv::Expected<std::uint64_t> finish();

 private:
  explicit ScriptFile(export_::TextFileOut file) : file_(std::move(file)) {}
  void flush();

  std::optional<export_::TextFileOut> file_;
  std::string text_;  // UTF-8 not yet written
  std::optional<std::string> error_;
  const dv::jobs::JobRegistration* job_ = nullptr;
};

}  // namespace dv::dump

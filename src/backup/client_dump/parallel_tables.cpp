/*
 * Reads the pending base tables in batches, one thread and one connection per table, and joins the
 * results into the dump's part file. Each thread writes a complete compressed stream into a file
 * of its own, so the threads share no output. Only the calling thread appends those files, in
 * table order, and updates the state, digest and checkpoint, which therefore need no lock. The
 * dump's own writer is closed by a checkpoint before the first batch and opened again after the
 * last one.
 */
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <fcntl.h>
#include <unistd.h>

#include "backup/client_dump/dump_state.h"
#include "core/runtime.h"
#include "platform/folders/user_folders.h"

namespace dv::backup {

namespace {

using Fail = dv::Unexpected<std::string>;

// The index is the table's place in base_tables, not in the job list, so a part file's name stays
// the same whichever tables are already done.
struct Job {
  std::size_t index;
  std::string table;
};

struct WorkerResult {
  std::string path;
  TableRowsResult rows;
  std::uint64_t bytes = 0;
};

// One table into its own part file, compressed as one stream of the dump's
// compression, so that it is appended to the part file unchanged.
dv::Expected<WorkerResult> run_table_worker(const ClientDumpState& d, const BackupProgressSink& sink,
                                            dv::db::JobConnection& conn, const Job& job) {
  WorkerResult r;
  r.path = client_dump_table_part_path(d.paths, job.index);
  auto writer = BackupWriter::create(r.path, d.options.compression);
  if (!writer) return Fail{job.table + ": " + writer.error()};
  PipelinedOut out(std::move(*writer));
  auto rows = dump_mysql_table_rows(d.table_context(sink), conn, job.table, out, r.bytes);
  // The output is finished before its file is unlinked; its own result is dropped because the read
  // error is the one to report.
  if (!rows) {
    (void)out.finish();
    ::unlink(r.path.c_str());
    return Fail{std::move(rows).error()};
  }
  auto finished = out.finish();
  if (!finished) return Fail{std::move(finished).error()};
  r.rows = std::move(*rows);
  return r;
}

// Appends the table part to the part file as it is, in 64 KiB blocks.
dv::Expected<std::uint64_t> append_part(ClientDumpState& d, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Fail{fmt::format("Geçici tablo dosyası açılamadı ({}): {}", path,
                            dv::folders::system_error_text(errno))};
  // Compression is None because the bytes are already compressed; compressing them again would
  // wrap one stream in another. The digest is handed to the writer so that it covers the part
  // file's bytes as stored.
  auto writer = BackupWriter::reopen(d.paths.part, BackupCompression::None, d.digest.get());
  if (!writer) {
    ::close(fd);
    return Fail{std::move(writer).error()};
  }
  std::string block(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return Fail{dv::folders::system_error_text(err)};
    }
    if (n == 0) break;
    auto w = writer->write(std::string_view(block.data(), static_cast<std::size_t>(n)));
    if (!w) {
      ::close(fd);
      return Fail{std::move(w).error()};
    }
  }
  ::close(fd);
  // The size returned here becomes the state's part_bytes in the caller.
  return writer->finish();
}

}  // namespace

dv::Expected<void> dump_tables_parallel(ClientDumpState& d) {
  const std::size_t tables = d.base_tables.size();
  // Covers every index, finished tables included, so no leftover of an earlier run survives under
  // a name used below.
  for (std::size_t i = 0; i < tables; ++i) ::unlink(client_dump_table_part_path(d.paths, i).c_str());
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < tables; ++i)
    if (!d.completed(d.base_tables[i])) jobs.push_back({i, d.base_tables[i]});

  // What came before the tables ends as a stream of its own; the table
  // parts follow it as theirs.
  if (auto c = d.save_checkpoint(); !c) return c;
  // The workers report from their own threads; the lock lets one call at a time into the caller's
  // sink.
  std::mutex reporting;
  const BackupProgressSink sink = [&](const LocalBackupProgress& p) {
    std::lock_guard lock(reporting);
    return d.sink(p);
  };
  const std::size_t w = d.workers.size();
  // Needs at least one worker, as the step is their number. With 10 jobs and 4 workers the batches
  // are 4, 4 and 2, and a batch starts only when the one before is appended. Cancellation is
  // looked at here only between batches.
  for (std::size_t at = 0; at < jobs.size(); at += w) {
    const std::size_t count = std::min(w, jobs.size() - at);
    if (d.job.cancelled()) {
      for (std::size_t k = 0; k < count; ++k)
        ::unlink(client_dump_table_part_path(d.paths, jobs[at + k].index).c_str());
      return d.cancel_stop();
    }
    std::vector<std::optional<dv::Expected<WorkerResult>>> results(count);
    {
      // Each thread fills only its own slot, so the results need no lock. The jthreads join at the
      // end of this block, which makes the slots safe to read after it.
      std::vector<std::jthread> threads;
      for (std::size_t k = 0; k < count; ++k)
        threads.emplace_back([&, k] {
          results[k].emplace(dv::run_catching([&] { return run_table_worker(d, sink, *d.workers[k], jobs[at + k]); }));
        });
    }
    // One failed table stops the batch before any of it is appended. The first error in table
    // order is returned, and checkpoints of earlier batches stay valid.
    for (std::size_t k = 0; k < count; ++k) {
      if (results[k]->has_value()) continue;
      for (std::size_t j = 0; j < count; ++j)
        if (results[j]->has_value()) ::unlink((*results[j])->path.c_str());
      return Fail{results[k]->error()};
    }
    for (std::size_t k = 0; k < count; ++k) {
      WorkerResult& r = **results[k];
      auto size = append_part(d, r.path);
      if (!size) return Fail{std::move(size).error()};
      ::unlink(r.path.c_str());
      // The state must name the table and the new size before the checkpoint saves it; otherwise a
      // resumed run would not know that this table is done.
      d.state.bytes_done += r.bytes;
      d.state.part_bytes = *size;
      d.record_table(jobs[at + k].table, std::move(r.rows));
      if (auto c = d.save_checkpoint(); !c) return c;
    }
    LocalBackupProgress p{d.job.id(),
                          d.database,
                          "",
                          fmt::format("Paralel yedekleme: {}/{} tablo tamamlandı", d.state.table_entries.size(), tables),
                          0,
                          0,
                          d.state.bytes_done,
                          client_dump_rate(d.state.bytes_done, d.start),
                          0,
                          d.index,
                          d.total};
    report_progress(d.sink, p);
  }
  // Also reached when no table was pending, since the checkpoint above closed the writer that the
  // rest of the dump needs.
  return d.reopen();
}

}  // namespace dv::backup

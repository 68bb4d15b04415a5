// The backup writers, the digest and the SSH dump, each timed from outside
// against the public tool doing the same work:
//
//   dv_bench_backup text BYTES             dump-like text on standard output
//   dv_bench_backup write gzip|zstd IN OUT IN through the backup writer
//   dv_bench_backup stream gzip BYTES OUT  generated text through the writer
//                                          (memory must not grow with BYTES)
//   dv_bench_backup sha256 FILE            the digest a manifest records
//   dv_bench_backup m2 DATABASE TARGET     the SSH dump of one database
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backup/backup_writer.h"
#include "backup/digest.h"
#include "backup/ssh_dump.h"
#include "core/jobs/job_registry.h"
#include "support/bench_env.h"

namespace {

using dv::backup::BackupCompression;

// One megabyte of INSERT lines; SEED varies the values.
std::string text_block(std::uint32_t seed) {
  // The same seed gives the same bytes on every run, so runs can be compared on equal input.
  std::string out;
  out.reserve(1 << 20);
  // The arithmetic wraps at 32 bits, and the added 1 keeps seed 0 from starting at zero. Seed 0
  // starts at x = 1 and the first step makes it 1103527590, so the first row has the id 527590,
  // the date 2024-07-10 10:20:00 and the amount 5167.90.
  std::uint32_t x = seed * 2654435761u + 1;
  // A row takes fewer than 100 bytes, so stopping 200 short keeps the block within the reserved
  // space and avoids a reallocation. A block is therefore a little under 1048576 bytes.
  while (out.size() < (1u << 20) - 200) {
    x = x * 1103515245u + 12345u;
    out += "INSERT INTO `orders` VALUES (" + std::to_string(x % 1000000) + ",'Müşteri " + std::to_string(x >> 12) +
           "','2024-0" + std::to_string(1 + x % 9) + "-1" + std::to_string(x % 10) + " 10:2" +
           std::to_string(x % 10) + ":00'," + std::to_string(x % 9973) + "." + std::to_string(x % 100) + ");\n";
  }
  return out;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

// Any name but zstd selects gzip.
BackupCompression compression_of(const std::string& name) {
  return name == "zstd" ? BackupCompression::Zstd : BackupCompression::Gzip;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "text") {
    const std::uint64_t bytes = std::stoull(args[1]);
    for (std::uint64_t done = 0, i = 0; done < bytes; ++i) {
      std::string b = text_block(static_cast<std::uint32_t>(i));
      // The last block is cut so that the total is exactly BYTES, even in the middle of a row or
      // of a two-byte letter. With BYTES at 1000 the only block shrinks to 1000 bytes.
      if (b.size() > bytes - done) b.resize(bytes - done);
      if (std::fwrite(b.data(), 1, b.size(), stdout) != b.size()) return 1;
      done += b.size();
    }
    return 0;
  }
  if (args.size() == 4 && args[0] == "write") {
    auto w = dv::backup::BackupWriter::create(args[3], compression_of(args[1]));
    if (!w) return fail(w.error());
    const int fd = ::open(args[2].c_str(), O_RDONLY);
    if (fd < 0) return fail(std::strerror(errno));
    std::vector<char> block(64 * 1024);
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) {
      auto r = w->write(std::string_view(block.data(), static_cast<std::size_t>(n)));
      if (!r) return fail(r.error());
    }
    ::close(fd);
    // The size reported is the one finish returns, so it can be read only after the last write.
    auto size = w->finish();
    if (!size) return fail(size.error());
    std::fprintf(stderr, "size: %llu\n", static_cast<unsigned long long>(*size));
    return 0;
  }
  if (args.size() == 4 && args[0] == "stream") {
    auto w = dv::backup::BackupWriter::create(args[3], compression_of(args[1]));
    if (!w) return fail(w.error());
    const std::uint64_t bytes = std::stoull(args[2]);
    // Built once, before the loop, so that the time goes to the writer and the bench itself holds
    // one block whatever BYTES is.
    const std::string block = text_block(7);
    // Only whole blocks are written, so the total is BYTES rounded up to a multiple of the block:
    // 1 asks for one full block, 0 for none.
    for (std::uint64_t done = 0; done < bytes; done += block.size()) {
      auto r = w->write(block);
      if (!r) return fail(r.error());
    }
    auto size = w->finish();
    if (!size) return fail(size.error());
    return 0;
  }
  if (args.size() == 2 && args[0] == "sha256") {
    auto d = dv::backup::sha256_file(args[1]);
    if (!d) return fail(d.error());
    // Digest, two spaces and path is the form sha256sum prints, so the two outputs can be compared
    // directly.
    std::printf("%s  %s\n", d->c_str(), args[1].c_str());
    return 0;
  }
  if (args.size() == 3 && args[0] == "m2") {
    auto profile = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
    // The fields are filled by position. The empty fifth one is the password, which a login by key
    // leaves out.
    profile.ssh = dv::profiles::SshConfig{dv::bench::required_env("DV_SSH_HOST"),
                                          static_cast<std::uint16_t>(std::stoi(dv::bench::required_env("DV_SSH_PORT"))),
                                          dv::bench::required_env("DV_SSH_USER"),
                                          dv::profiles::SshAuthMethod::PublicKey,
                                          std::nullopt,
                                          dv::bench::required_env("DV_SSH_KEY"),
                                          std::nullopt};
    dv::backup::LocalBackupOptions options;
    options.strategy = dv::backup::StrategyKind::M2SshDump;
    options.databases = {args[1]};
    options.target_dir = args[2];
    options.retention.keep_last = 1;
    auto job = dv::jobs::register_job("bench");
    auto sink = [](const dv::backup::LocalBackupProgress&) -> dv::Expected<void> { return {}; };
    // The handle is a default one, as this mode opens no database connection of its own; the
    // server and the SSH login are described by the profile.
    auto done = dv::backup::run_m2_ssh_dump(sink, job, dv::db::ConnectionHandle{}, options, profile);
    if (!done) return fail(done.error());
    std::fprintf(stderr, "size: %llu\n", static_cast<unsigned long long>(done->front().file_size_bytes));
    return 0;
  }
  std::fprintf(stderr, "usage: see the comment at the top of backup_bench.cpp\n");
  return 2;
}

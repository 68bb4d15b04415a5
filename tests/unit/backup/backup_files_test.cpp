// The file side of a backup: the writers checked by the real gzip, zstd and
// sha256sum, paths from templates, manifests, retention and verification.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "backup/backup_paths.h"
#include "backup/backup_writer.h"
#include "backup/digest.h"
#include "backup/manifest.h"
#include "backup/verify.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;
using dv::test::read_file;
using dv::test::run_process;
using dv::test::write_file;

// Dump-like text that compresses, with enough variety to make the encoder work.
std::string dump_text(std::size_t bytes) {
  std::string out;
  // The seed is fixed, so equal sizes give equal text: a test can call this again for the expected
  // contents instead of keeping a copy.
  std::uint32_t x = 12345;
  while (out.size() < bytes) {
    // Unsigned arithmetic wraps at 32 bits by definition, which keeps the sequence the same on
    // every platform.
    x = x * 1103515245u + 12345u;
    out += "INSERT INTO `t` VALUES (" + std::to_string(x % 100000) + ",'name " + std::to_string(x >> 16) + "');\n";
  }
  // The last row usually runs past the size asked for; the cut makes the length exact, even in the
  // middle of a row.
  out.resize(bytes);
  return out;
}

std::string decompressed(const std::string& tool, const fs::path& file) {
  // With -dc the tool writes to its standard output and leaves the file in place for further
  // checks.
  auto r = run_process({tool, "-dc", file.string()}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Each write must take its whole block, the last one being whatever is left. A failed ASSERT
// leaves only this helper, so the calling test still goes on to its finish().
void write_in_blocks(BackupWriter& w, const std::string& text, std::size_t block) {
  for (std::size_t at = 0; at < text.size(); at += block) {
    auto n = w.write(std::string_view(text).substr(at, block));
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, std::min(block, text.size() - at));
  }
}

// The size is no multiple of the block: 3145745 bytes go in as 31 blocks of 100000 and one of
// 45745, so a short last write is covered too.
TEST(BackupWriter, EveryCompressionReadsBackThroughItsOwnTool) {
  dv::test::TempDir tmp;
  const std::string text = dump_text(3 * 1024 * 1024 + 17);
  struct Case {
    BackupCompression compression;
    std::string tool;  // empty: the bytes as written
  };
  for (const Case& c : {Case{BackupCompression::Gzip, "gzip"}, Case{BackupCompression::Zstd, "zstd"},
                        Case{BackupCompression::None, ""}}) {
    SCOPED_TRACE(c.tool);
    const fs::path file = tmp.path() / ("dump." + (c.tool.empty() ? "sql" : c.tool));
    auto w = BackupWriter::create(file.string(), c.compression);
    ASSERT_TRUE(w) << w.error();
    write_in_blocks(*w, text, 100000);
    // An empty write succeeds with 0 and neither ends the stream nor adds to the text, as the
    // comparisons after finish() show.
    EXPECT_EQ(*w->write(""), 0u);
    auto size = w->finish();
    ASSERT_TRUE(size) << size.error();
    // finish() reports the size on disk, compressed and with the format's own header and trailer,
    // not the number of bytes written in.
    EXPECT_EQ(*size, fs::file_size(file));
    if (c.tool.empty()) {
      EXPECT_EQ(read_file(file), text);
      continue;
    }
    // A stream that merely stored the text would pass the tool's checks below; the size shows that
    // it was really compressed.
    EXPECT_LT(*size, text.size() / 2);
    auto t = run_process({c.tool, "-t", file.string()}, "");
    EXPECT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(decompressed(c.tool, file), text);
    // A closed writer refuses more work.
    EXPECT_EQ(w->write("x").error(), "Yedek yazıcısı kapalı.");
    EXPECT_EQ(w->finish().error(), "Yedek yazıcısı zaten kapalı.");
  }
}

// A writer finished without a single write must still leave a complete member, since gzip refuses
// a file of zero bytes.
TEST(BackupWriter, GzipMemberHasTheFixedHeaderAndAnEmptyOneIsValid) {
  dv::test::TempDir tmp;
  const fs::path file = tmp.path() / "empty.sql.gz";
  auto w = BackupWriter::create(file.string(), BackupCompression::Gzip);
  ASSERT_TRUE(w);
  auto size = w->finish();
  ASSERT_TRUE(size);
  const std::string bytes = read_file(file);
  ASSERT_EQ(bytes.size(), *size);
  // The explicit length 10 matters: built from the literal alone, the string would end at its
  // first zero byte.
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10));
  EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string(8, '\0'));  // CRC 0, length 0
  EXPECT_EQ(run_process({"gzip", "-t", file.string()}, "").exit_code, 0);
}

// Both formats allow members or frames to follow one another in a file, and their tools unpack
// them as one text. That is what lets a finished file be continued without rewriting it.
TEST(BackupWriter, ReopenAppendsANewMemberOrFrame) {
  dv::test::TempDir tmp;
  for (auto [compression, tool] : {std::pair{BackupCompression::Gzip, "gzip"}, {BackupCompression::Zstd, "zstd"}}) {
    SCOPED_TRACE(tool);
    const fs::path file = tmp.path() / (std::string("resumed.") + tool);
    auto first = BackupWriter::create(file.string(), compression);
    ASSERT_TRUE(first);
    write_in_blocks(*first, "first part\n", 64);
    ASSERT_TRUE(first->finish());
    auto second = BackupWriter::reopen(file.string(), compression);
    ASSERT_TRUE(second) << second.error();
    write_in_blocks(*second, dump_text(200000), 4096);
    ASSERT_TRUE(second->finish());
    EXPECT_EQ(run_process({tool, "-t", file.string()}, "").exit_code, 0);
    // The second dump_text call gives the same 200000 bytes that were written, so the first part
    // must come through unchanged in front of them.
    EXPECT_EQ(decompressed(tool, file), "first part\n" + dump_text(200000));
  }
  // reopen() continues an existing file only; it doesn't start a new one when there is none.
  auto missing = BackupWriter::reopen((tmp.path() / "none.gz").string(), BackupCompression::Gzip);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Yedek dosyası açılamadı (", 0), 0u) << missing.error();
  // create() doesn't make missing folders. The expansion of the path template does that
  // beforehand.
  auto folderless = BackupWriter::create((tmp.path() / "no" / "x.gz").string(), BackupCompression::Gzip);
  ASSERT_FALSE(folderless);
  EXPECT_EQ(folderless.error().rfind("Yedek dosyası oluşturulamadı (", 0), 0u);
}

TEST(Sha256File, MatchesSha256sum) {
  dv::test::TempDir tmp;
  // An empty file, exactly 64 KiB, and 196613 bytes, which is three times 64 KiB and a tail of 5:
  // the sizes at which reading in blocks tends to go wrong.
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{65536 * 3 + 5}}) {
    const fs::path file = tmp.path() / ("f" + std::to_string(size));
    write_file(file, dump_text(size));
    auto ours = sha256_file(file.string());
    ASSERT_TRUE(ours);
    auto theirs = run_process({"sha256sum", file.string()}, "");
    // sha256sum prints 64 hex digits and then the file name, so only the digits are compared.
    EXPECT_EQ(*ours, theirs.out.substr(0, 64)) << size;
  }
  EXPECT_EQ(*sha256_file((tmp.path() / "f0").string()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file((tmp.path() / "missing").string()).error().rfind("Dosya açılamadı (sha256): ", 0), 0u);
  // A folder can be opened for reading but not read, so it gives the read error and not the open
  // error of the missing file above.
  EXPECT_EQ(sha256_file(tmp.path().string()).error().rfind("Okuma hatası (sha256): ", 0), 0u);
}

// A fixed local time, three hours ahead of UTC, so the paths below can be written out: {ts}
// becomes 20240501_093005 and the dated folders 2024/05/01.
const LocalTime kMay1{2024, 5, 1, 9, 30, 5, 0, 3 * 3600};

TEST(BackupPath, TemplatesUnderTheDatabaseFolder) {
  dv::test::TempDir tmp;
  const std::string target = tmp.path().string();
  struct Case {
    std::string database;
    // No template means the default one with dated folders; an empty template is an error, not a
    // request for the default.
    std::optional<std::string> tmpl;
    std::string ext;
    std::string expected;  // below target; or the error text
    bool ok = true;
  };
  // Shared by the four ways out that are refused: a parent step, an absolute path, a drive letter,
  // and a parent step written with backslashes.
  const std::string leaves = "Yedekleme yolu hedef klasörün dışına çıkamaz.";
  // The database's folder comes first unless the template itself begins with {db} as a folder:
  // "{db}_{ts}" lands in sales/, and "{db}/{yyyy}/{db}.{ext}" doesn't get sales/ twice. The
  // extension is added where {ext} is not used. Placeholders are case-sensitive, so {MM} gives 05
  // while {mm} stays as text. In names '/', ':' and the space become '_', which turns "../x" into
  // the harmless folder ".._x".
  const std::vector<Case> cases = {
      {"sales", std::nullopt, "sql.gz", "sales/2024/05/01/sales_20240501_093005.sql.gz"},
      {"../x", std::nullopt, "sql", ".._x/2024/05/01/.._x_20240501_093005.sql"},
      {"Müşteri Kayıtları", "{db}", "sql.zst", "Müşteri_Kayıtları/Müşteri_Kayıtları.sql.zst"},
      {"sales", "{db}_{ts}", "sql.gz", "sales/sales_20240501_093005.sql.gz"},
      {"sales", "{db}/{yyyy}/{db}.{ext}", "sql.gz", "sales/2024/sales.sql.gz"},
      {"sales", "{mm}-{MM}-{dd}", "bak", "sales/{mm}-05-01.bak"},
      {"sales", "", "sql.gz", "Yedekleme yolu şablonu boş olamaz.", false},
      {"sales", std::string("{db}\0x", 6), "sql.gz", "Yedekleme yolu NUL karakteri içeremez.", false},
      {"a:b", "x/./{db}", "sql", "a_b/x/a_b.sql"},
      {"sales", "../{db}", "sql.gz", leaves, false},
      {"sales", "/backups/{db}", "sql.gz", leaves, false},
      {"sales", "C:/backups/{db}", "sql.gz", leaves, false},
      {"sales", "x\\..\\{db}", "sql.gz", leaves, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database + " " + c.tmpl.value_or("(default)"));
    auto path = expand_backup_path_template(target, c.database, c.tmpl, c.ext, kMay1);
    if (!c.ok) {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error(), c.expected);
      continue;
    }
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, target + "/" + c.expected);
    // The call creates the folders as well as naming the path, so a writer can open the file
    // straight away. Several cases share sales/, so a folder that is already there is no error.
    EXPECT_TRUE(fs::is_directory(fs::path(*path).parent_path()));
  }
  EXPECT_EQ(part_path_for("/t/sales.sql.gz"), "/t/sales.sql.gz.part");
}

// As text, target/sales/2024/05/01 lies inside the target; only following the link shows that it
// ends in elsewhere.
TEST(BackupPath, AFolderLinkedOutOfTheTargetIsRefused) {
  dv::test::TempDir tmp;
  fs::create_directories(tmp.path() / "target" / "inside");
  fs::create_directories(tmp.path() / "elsewhere");
  const std::string target = (tmp.path() / "target").string();
  fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "target" / "sales");
  auto out = expand_backup_path_template(target, "sales", std::nullopt, "sql.gz", kMay1);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Yedekleme yolu hedef klasörün dışına çıkamaz.");
  // The refusal must come before any folder is made, or the dated folders would already stand in
  // elsewhere.
  EXPECT_TRUE(fs::is_empty(tmp.path() / "elsewhere"));
  // A link that stays inside the target is only a folder.
  fs::create_directory_symlink(tmp.path() / "target" / "inside", tmp.path() / "target" / "crm");
  auto in = expand_backup_path_template(target, "crm", std::string("{db}/{db}"), "sql", kMay1);
  ASSERT_TRUE(in) << in.error();
  // The path keeps the link's name, crm, and isn't rewritten to the folder it leads to.
  EXPECT_EQ(*in, target + "/crm/crm.sql");
}

TEST(LocalTime, Rfc3339KeepsTheOffsetAndTheFewestFractionDigits) {
  EXPECT_EQ(rfc3339(kMay1), "2024-05-01T09:30:05+03:00");
  LocalTime t = kMay1;
  t.nanos = 250000000;
  // Minus 19800 seconds, written as -05:30. The quarter second is written .250 and not .25, a
  // single nanosecond takes all nine digits, and a zero fraction is left out with its point.
  t.offset_seconds = -(5 * 3600 + 30 * 60);
  EXPECT_EQ(rfc3339(t), "2024-05-01T09:30:05.250-05:30");
  t.nanos = 1;
  t.offset_seconds = 0;
  // A zero offset is written +00:00, not Z.
  EXPECT_EQ(rfc3339(t), "2024-05-01T09:30:05.000000001+00:00");
}

LocalBackupManifest sample_manifest(const std::string& file) {
  LocalBackupManifest m;
  m.strategy = StrategyKind::M2SshDump;
  // The name holds both kinds of quote: JSON must escape the double one and leave the single one
  // alone.
  m.database = "O'Brien \"x\"";
  m.server_engine = m.server_version = "10.11.6-MariaDB";
  m.server_host = "db.local";
  m.server_port = 3306;
  m.started_at = "2024-05-01T09:30:05+03:00";
  m.finished_at = "2024-05-01T09:30:17.5+03:00";
  // A whole number here, yet the file must show 12.0: the duration is written as a floating-point
  // value.
  m.duration_secs = 12;
  m.file_path = file;
  m.file_size_bytes = 42;
  m.sha256 = std::string(64, 'a');
  m.tables = {{"O'Brien \"x\"", 0, true, {}}};
  m.warnings = {"M2: SSH dump aracı `mariadb-dump` kullanıldı."};
  // Format version, compression, triggers and tool version are not set here, so the values the
  // next test expects for them are those a manifest has without being told.
  return m;
}

TEST(Manifest, FileIsIndentedJsonWithoutAFinalLineBreak) {
  dv::test::TempDir tmp;
  const std::string file = (tmp.path() / "s.sql.gz").string();
  ASSERT_TRUE(write_backup_manifest(sample_manifest(file)));
  // Comparing the whole text pins the order of the keys, the two-space indent and the spelling of
  // each name, which a comparison of parsed JSON would let change unnoticed.
  EXPECT_EQ(read_file(file + ".manifest.json"),
            "{\n"
            "  \"formatVersion\": 1,\n"
            "  \"strategy\": \"m2SshDump\",\n"
            "  \"database\": \"O'Brien \\\"x\\\"\",\n"
            "  \"serverEngine\": \"10.11.6-MariaDB\",\n"
            "  \"serverVersion\": \"10.11.6-MariaDB\",\n"
            "  \"serverHost\": \"db.local\",\n"
            "  \"serverPort\": 3306,\n"
            "  \"startedAt\": \"2024-05-01T09:30:05+03:00\",\n"
            "  \"finishedAt\": \"2024-05-01T09:30:17.5+03:00\",\n"
            "  \"durationSecs\": 12.0,\n"
            "  \"filePath\": \"" + file + "\",\n"
            "  \"fileSizeBytes\": 42,\n"
            "  \"sha256\": \"" + std::string(64, 'a') + "\",\n"
            "  \"compression\": \"gzip\",\n"
            "  \"tables\": [\n"
            "    {\n"
            "      \"name\": \"O'Brien \\\"x\\\"\",\n"
            "      \"rowCount\": 0,\n"
            "      \"hasPk\": true,\n"
            "      \"warnings\": []\n"
            "    }\n"
            "  ],\n"
            "  \"triggers\": [],\n"
            "  \"toolVersion\": \"0.1.0\",\n"
            "  \"warnings\": [\n"
            "    \"M2: SSH dump aracı `mariadb-dump` kullanıldı.\"\n"
            "  ]\n"
            "}");
  // The manifest goes beside its backup and the missing folder isn't created; the error names the
  // manifest's own path, not the backup's.
  auto missing = write_backup_manifest(sample_manifest((tmp.path() / "no" / "s.gz").string()));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Manifest yazılamadı (" + tmp.path().string() + "/no/s.gz.manifest.json): ", 0),
            0u);
}

// A backup as a strategy leaves it: the file, its manifest and a time.
void backup_at(const fs::path& file, int age_minutes, bool with_manifest = true) {
  write_file(file, "x");
  if (with_manifest) write_file(fs::path(file.string() + ".manifest.json"), "{}");
  // Set last, because writing the file would bring its time back to now. The manifest keeps the
  // present time, so only the backup's own time carries the age.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(age_minutes));
}

TEST(Retention, KeepsTheNewestBackupsAndEverythingElse) {
  dv::test::TempDir tmp;
  const fs::path db = tmp.path() / "sales";
  // Four real backups at different depths, one for each extension, aged 1 to 4 minutes. Retention
  // has to rank them together, whatever folder they are in.
  backup_at(db / "2024" / "a.sql.gz", 1);
  backup_at(db / "b.bak", 2);
  backup_at(db / "2023" / "01" / "c.sql.zst", 3);
  backup_at(db / "d.bacpac", 4);
  // Not backups of this engine: the user's own files, unfinished and other files.
  backup_at(db / "mine.sql.gz", 10, false);
  backup_at(db / "notes.sql", 11, false);
  // This one and the next two do have manifests, so it is the name that rules them out: an
  // extension in capitals, nothing before the extension, and an unfinished .part.
  backup_at(db / "sales.SQL.GZ", 12);
  backup_at(db / ".gz", 13);
  backup_at(db / "e.sql.gz.part", 14);
  // Another database's backups in the same target.
  backup_at(tmp.path() / "crm" / "old.sql.gz", 60);

  // Seven may stay and only four count, so nothing goes.
  auto none = apply_backup_retention(tmp.path().string(), "sales", 7);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A limit of 0 turns retention off; it doesn't mean that no backup may stay.
  EXPECT_TRUE(apply_backup_retention(tmp.path().string(), "sales", 0)->empty());
  // A database without a folder yet is no error, only nothing to remove.
  EXPECT_TRUE(apply_backup_retention(tmp.path().string(), "missing", 1)->empty());

  // Without its manifest the oldest is no longer taken for one of ours.
  fs::remove(db / "d.bacpac.manifest.json");
  // Three backups still count: a (1 minute), b (2) and c (3). Keeping two removes c, while d stays
  // although it is older, because it lost its manifest.
  auto removed = apply_backup_retention(tmp.path().string(), "sales", 2);
  ASSERT_TRUE(removed) << removed.error();
  // The list names the backup alone, though its manifest is removed with it.
  EXPECT_EQ(*removed, std::vector<std::string>{(db / "2023" / "01" / "c.sql.zst").string()});
  EXPECT_FALSE(fs::exists(db / "2023" / "01" / "c.sql.zst"));
  EXPECT_FALSE(fs::exists(db / "2023" / "01" / "c.sql.zst.manifest.json"));
  for (auto kept : {"2024/a.sql.gz", "b.bak", "d.bacpac", "mine.sql.gz", "notes.sql", "sales.SQL.GZ", ".gz",
                    "e.sql.gz.part"})
    EXPECT_TRUE(fs::exists(db / kept)) << kept;
  // An hour old and with a manifest, it would be the first to go if the search covered the whole
  // target.
  EXPECT_TRUE(fs::exists(tmp.path() / "crm" / "old.sql.gz"));
}

TEST(Verify, ReportsEachFailingManifestAndGoesOn) {
  dv::test::TempDir tmp;
  const fs::path good = tmp.path() / "good.sql";
  write_file(good, "data");
  const std::string digest = *sha256_file(good.string());
  // Only the path and the digest are filled in; the checks below depend on nothing else.
  auto manifest = [](const fs::path& p, std::string sha) {
    LocalBackupManifest m;
    m.file_path = p.string();
    m.sha256 = std::move(sha);
    return m;
  };
  // The same digest in capitals must count as a mismatch: the comparison is by character, and
  // digests are expected in lower case.
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling");
  // The intact backup comes first and adds no error; the other four each add one, in the order
  // given. A folder and a dangling link count as not found, just like a missing path.
  const auto result = verify_backups({manifest(good, digest), manifest(tmp.path() / "missing", digest),
                                      manifest(tmp.path(), digest), manifest(tmp.path() / "dangling", digest),
                                      manifest(good, upper)});
  EXPECT_FALSE(result.ok);
  const std::string t = tmp.path().string();
  EXPECT_EQ(result.errors, (std::vector<std::string>{
                               t + "/missing: dosya bulunamadı", t + ": dosya bulunamadı",
                               t + "/dangling: dosya bulunamadı",
                               good.string() + ": SHA-256 uyuşmuyor (beklenen " + upper + ", bulunan " + digest + ")"}));
  // With nothing to check there is nothing wrong, so the result is ok.
  EXPECT_TRUE(verify_backups({}).ok);
  ::chmod(good.c_str(), 0);
  // Root can read the file whatever its mode, so the failure can only be brought about as another
  // user.
  if (::geteuid() != 0) {
    const auto unreadable = verify_backups({manifest(good, digest)});
    ASSERT_EQ(unreadable.errors.size(), 1u);
    // The error from sha256_file is kept whole behind the path and the verifier's own words, so
    // the cause stays readable.
    EXPECT_EQ(unreadable.errors[0].rfind(good.string() + ": checksum hesaplanamadı: Dosya açılamadı (sha256): ", 0),
              0u);
  }
}

}  // namespace
}  // namespace dv::backup

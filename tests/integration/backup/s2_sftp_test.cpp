// The native backup's SFTP side against the real OpenSSH server: the
// download with its records and size check, a read stalled by a stopped
// server cancelled at once, the background removal of a server copy, and
// hosts the known-hosts file does not vouch for.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "backup/mssql/s2_probes.h"
#include "backup/mssql/s2_sftp.h"
#include "backup/mssql/s2_transfer.h"
#include "core/jobs/job_registry.h"
#include "db/session_id.h"
#include "db/tunnels/ssh_client.h"
#include "platform/folders/user_folders.h"
#include "support/files.h"
#include "support/proc_self.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

// libssh is not instrumented: overwrite freed blocks so a use after free shows.
extern "C" const char* __asan_default_options();
// The sanitizer runtime looks this function up by its C name when the process starts, so the
// linkage and the name must stay as they are. The options fill up to the first 4096 bytes of a
// freed block with 0xFF.
extern "C" const char* __asan_default_options() { return "max_free_fill_size=4096:free_fill_byte=255"; }

namespace dv::backup {
namespace {

namespace fs = std::filesystem;
using dv::profiles::SshAuthMethod;
using dv::profiles::SshConfig;
using namespace std::chrono_literals;

// The inode of the server's end of our connection from CLIENT_PORT.
std::string server_socket_inode(std::uint16_t ssh_port, std::uint16_t client_port) {
  // Both tables are read because a server listening on a dual-stack socket has its IPv4
  // connections listed under tcp6.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // The heading line has to go first: its words are not hex numbers, and std::stoul in port_of
    // would throw on them.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
      // The kernel joins some columns with a colon (the two queues, the timer and its expiry), so
      // the inode is the tenth word separated by spaces.
      f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      // Addresses are written as hex "address:port": "0100007F:0016" gives 0x16, which is port 22.
      const auto port_of = [](const std::string& a) { return std::stoul(a.substr(a.find(':') + 1), nullptr, 16); };
      // The client's end of a loopback connection is listed too, with the two ports swapped.
      // Asking for the server's port on the local side picks the server's entry.
      if (port_of(local) == ssh_port && port_of(remote) == client_port) return inode;
    }
  }
  // Inodes are returned as text, so an empty string can mean "no such connection"; session_process
  // turns it into -1.
  return "";
}

// The unprivileged sshd process that serves our (only) connection to the
// server, SFTP included (the server runs internal-sftp).
pid_t session_process(std::uint16_t ssh_port) {
  std::uint16_t client_port = 0;
  // With several established connections to the port the last one listed would win, so the caller
  // must hold exactly one.
  for (const auto& s : dv::test::own_tcp_sockets())
    if (s.remote_port == ssh_port && s.state == "ESTABLISHED") client_port = s.local_port;
  const std::string inode = server_socket_inode(ssh_port, client_port);
  if (inode.empty()) return -1;
  // This is how the links in /proc/<pid>/fd name a socket, so comparing the link text finds the
  // process that holds it.
  const std::string wanted = "socket:[" + inode + "]";
  DIR* proc = ::opendir("/proc");
  pid_t found = -1;
  for (dirent* e; proc && (e = ::readdir(proc));) {
    // atoi gives 0 for entries such as "self" or "net", which drops everything that is not a
    // process directory.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    struct stat st {};
    // Root's processes are passed over because a privileged sshd process can hold the same socket.
    // A failed stat means the process ended after readdir listed it.
    if (::stat(("/proc/" + std::string(e->d_name)).c_str(), &st) != 0 || st.st_uid == 0) continue;
    // With an error code a directory that cannot be opened gives an empty range, and an unreadable
    // link gives an empty path that matches nothing.
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::string(e->d_name) + "/fd", ec))
      if (fs::read_symlink(fd.path(), ec).string() == wanted) found = pid;
  }
  if (proc) ::closedir(proc);
  return found;
}

// Gives each test its own HOME, server directory and local directory. The server runs on this
// machine, so a path under remote_ names the same file for the SFTP session and for the test,
// which can create, change and inspect "remote" files directly.
class S2SftpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(port, "DV_SSH_PORT");
    DV_SERVER_VALUE(user, "DV_SSH_USER");
    DV_SERVER_VALUE(password, "DV_SSH_PASSWORD");
    DV_SERVER_VALUE(host_key, "DV_SSH_HOST_KEY_PUB");
    port_ = static_cast<std::uint16_t>(std::stoi(port));
    const std::string line = dv::test::read_file(host_key);
    // Keeps the key type and the key itself, cutting at the second space: "type key comment"
    // becomes "type key". With no second space, find returns npos and the whole line stays.
    host_key_ = line.substr(0, line.find(' ', line.find(' ') + 1));
    // The backups read ~/.ssh/known_hosts of $HOME only.
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    // Must come before any session is opened, since the known-hosts file is found through HOME.
    // TearDown puts the old value back.
    setenv("HOME", home_.path().c_str(), 1);
    fs::create_directories(home_.path() / ".ssh");
    // The "[host]:port" form is how known_hosts names a server on a port of its own choosing.
    known_hosts("[127.0.0.1]:" + std::to_string(port_) + " " + host_key_ + "\n");
    ssh_ = SshConfig{"127.0.0.1", port_, user, SshAuthMethod::Password, password, std::nullopt, std::nullopt};
    // The server's user writes and removes here.
    fs::permissions(remote_root_.path(), fs::perms::all);
    remote_ = remote_root_.path() / "server";
    fs::create_directory(remote_);
    // The mode is set separately because the umask limits what create_directory grants.
    fs::permissions(remote_, fs::perms::all);
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    // Sessions can outlive the test body, as the guard's background removal does. Waiting, for 200
    // * 50 ms = 10 s at the longest, keeps them from being mistaken for the next test's connection
    // in session_process, and lets them finish before the temporary directories go.
    for (int i = 0; i < 200 && dv::db::tunnels::running_ssh_sessions() > 0; ++i) std::this_thread::sleep_for(50ms);
  }
  void known_hosts(const std::string& text) { dv::test::write_file(home_.path() / ".ssh" / "known_hosts", text); }
  // A server file of N bytes that the server's user may remove.
  std::string server_file(const std::string& name, std::size_t n) {
    const fs::path p = remote_ / name;
    std::string bytes(n, '\0');
    // The bytes vary with their position (0, 16, 32, 49, ...), so zeros left in a copy differ from
    // the source. The cast keeps only the low eight bits.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    dv::test::write_file(p, bytes);
    fs::permissions(p, fs::perms::all);
    return p.string();
  }

  std::uint16_t port_ = 0;
  std::string host_key_;
  std::string old_home_;
  SshConfig ssh_;
  dv::test::TempDir home_, remote_root_, local_;
  fs::path remote_;
};

TEST_F(S2SftpTest, DownloadReportsEachBlockAndChecksTheSize) {
  const std::string remote = server_file("db.bak", 1 << 20);
  auto conn = open_s2_sftp_session(ssh_);
  ASSERT_TRUE(conn) << conn.error();
  const auto job = dv::jobs::register_job(dv::db::new_uuid_v4());
  std::vector<LocalBackupProgress> records;
  const BackupProgressSink sink = [&](const LocalBackupProgress& p) -> dv::Expected<void> {
    records.push_back(p);
    return {};
  };
  const fs::path work = local_.path() / "db.bak.part";
  // The 1 and 3 are the databases done and the total; they come back unchanged in every record as
  // db_done and db_total.
  auto got = download_s2_sftp_backup(*conn, remote, work, {job.id(), "sales", 1, 3}, sink, job);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, 1u << 20);
  EXPECT_EQ(dv::test::read_file(work), dv::test::read_file(remote));
  // 1048576 bytes in blocks of 262144 make four records, the last of which reports the full size.
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // For a download the row counters carry bytes: 262144, 524288, 786432, 1048576.
    EXPECT_EQ(records[i].rows_done, (i + 1) * 262144);
    EXPECT_EQ(records[i].rows_total, 1u << 20);
    EXPECT_EQ(records[i].step, "SFTP .bak indiriliyor");
    EXPECT_EQ(records[i].db_done, 1u);
    EXPECT_EQ(records[i].db_total, 3u);
  }
  auto size = verify_s2_local_size(work, *got);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, 1u << 20);
  // One byte more than was copied is enough to fail: 1048577 expected against 1048576 on disk.
  EXPECT_EQ(verify_s2_local_size(work, *got + 1).error(),
            "Yerel .bak boyut doğrulaması başarısız: kopyalanan 1048577, diskte 1048576 bayt.");

  // A leftover work file is never written over.
  EXPECT_EQ(download_s2_sftp_backup(*conn, remote, work, {job.id(), "sales", 0, 1}, sink, job).error(),
            "Yerel geçici .bak oluşturulamadı: " + dv::folders::system_error_text(EEXIST));
  conn->close();
}

TEST_F(S2SftpTest, FilesOfAnySizeArriveWhole) {
  // Around one request, one block and past the requests kept ahead.
  auto conn = open_s2_sftp_session(ssh_);
  ASSERT_TRUE(conn) << conn.error();
  const auto job = dv::jobs::register_job(dv::db::new_uuid_v4());
  const BackupProgressSink sink = [](const LocalBackupProgress&) -> dv::Expected<void> { return {}; };
  for (const std::size_t n : {std::size_t{1}, std::size_t{32768} + 1, std::size_t{262144} - 1,
                              S2SftpConnection::kReadAhead * 2 + 12345}) {
    const std::string remote = server_file("any.bak", n);
    // The size is part of the name because a download refuses a work file that already exists,
    // while the remote file is simply rewritten for each size.
    const fs::path work = local_.path() / ("any" + std::to_string(n) + ".part");
    auto got = download_s2_sftp_backup(*conn, remote, work, {job.id(), "db", 0, 1}, sink, job);
    ASSERT_TRUE(got) << n << ": " << got.error();
    EXPECT_EQ(*got, n);
    // Compared as a bool so that a mismatch prints the size and not the contents of both files.
    EXPECT_TRUE(dv::test::read_file(work) == dv::test::read_file(remote)) << n;
  }
  conn->close();
}

TEST_F(S2SftpTest, RemoteFilesThatCannotBeFetched) {
  server_file("empty.bak", 0);
  auto conn = open_s2_sftp_session(ssh_);
  ASSERT_TRUE(conn) << conn.error();
  const auto job = dv::jobs::register_job(dv::db::new_uuid_v4());
  const BackupProgressSink sink = [](const LocalBackupProgress&) -> dv::Expected<void> { return {}; };
  const std::string missing = (remote_ / "missing.bak").string();
  struct Case {
    std::string remote;
    std::string error;
  } cases[] = {
      {missing, "SQL Server yedeği SFTP host'unda bulunamadı (" + missing +
                    "). SQL Server'ın yazdığı dosya SSH/SFTP sunucusundan erişilebilir olmalıdır: No such file"},
      {(remote_ / "empty.bak").string(),
       "SFTP sunucusundaki yedek normal veya boş olmayan dosya değil: " + (remote_ / "empty.bak").string()},
      {remote_.string(), "SFTP sunucusundaki yedek normal veya boş olmayan dosya değil: " + remote_.string()},
  };
  for (const auto& c : cases) {
    // All cases share one work path. A file left behind by one would make the next fail with the
    // "already exists" error instead of its own.
    const fs::path work = local_.path() / "x.part";
    auto got = download_s2_sftp_backup(*conn, c.remote, work, {job.id(), "db", 0, 1}, sink, job);
    ASSERT_FALSE(got) << c.remote;
    EXPECT_EQ(got.error(), c.error);
    EXPECT_FALSE(fs::exists(work)) << c.remote;
  }
}

TEST_F(S2SftpTest, FileChangingSizeWhileFetchedIsRefused) {
  auto conn = open_s2_sftp_session(ssh_);
  ASSERT_TRUE(conn) << conn.error();
  const auto job = dv::jobs::register_job(dv::db::new_uuid_v4());
  {
    const std::string remote = server_file("grows.bak", 1 << 20);
    bool grown = false;
    const BackupProgressSink sink = [&](const LocalBackupProgress&) -> dv::Expected<void> {
      // The unnamed stream is closed at the end of the statement, so the four bytes are in the
      // file before the download goes on. The flag keeps later blocks from appending again, which
      // would break the expected 1048576 + 4 = 1048580.
      if (!grown) std::ofstream(remote, std::ios::app) << "more";
      grown = true;
      return {};
    };
    auto got = download_s2_sftp_backup(*conn, remote, local_.path() / "g.part", {job.id(), "db", 0, 1}, sink, job);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "SFTP aktarım boyutu uyuşmuyor: kaynak 1048576, yerel 1048580 bayt.");
  }
  {
    // Cut short past the requests already answered: those after come back
    // short or empty, and what arrived is the file's start.
    const std::size_t n = S2SftpConnection::kReadAhead * 4;
    const std::string remote = server_file("shrinks.bak", n);
    // Taken before the download, as the remote file no longer holds its second half once the sink
    // has cut it.
    const std::string before = dv::test::read_file(remote);
    bool cut = false;
    const BackupProgressSink sink = [&](const LocalBackupProgress&) -> dv::Expected<void> {
      // Leaves 2 * kReadAhead + 1000 bytes, so the new end is beyond the requests in flight at the
      // first block and not on a multiple of the read-ahead.
      if (!cut) fs::resize_file(remote, n / 2 + 1000);
      cut = true;
      return {};
    };
    const fs::path work = local_.path() / "s.part";
    auto got = download_s2_sftp_backup(*conn, remote, work, {job.id(), "db", 0, 1}, sink, job);
    ASSERT_FALSE(got);
    // Only the start of the message is fixed: how many bytes arrive depends on which requests the
    // server answered before the cut.
    const std::string prefix = "SFTP aktarım boyutu uyuşmuyor: kaynak " + std::to_string(n) + ", yerel ";
    EXPECT_EQ(got.error().substr(0, prefix.size()), prefix) << got.error();
    // The work file is still there after a size mismatch, so what was fetched can be compared with
    // the start of the original.
    const std::string fetched = dv::test::read_file(work);
    EXPECT_LT(fetched.size(), n);
    EXPECT_TRUE(before.compare(0, fetched.size(), fetched) == 0);
  }
  conn->close();
}

TEST_F(S2SftpTest, StalledReadEndsSoonAfterTheCancel) {
  const std::string remote = server_file("big.bak", 64 << 20);
  auto conn = open_s2_sftp_session(ssh_);
  ASSERT_TRUE(conn) << conn.error();
  // Has to follow the opening of the session, since the process is found through its established
  // connection.
  const pid_t server = session_process(port_);
  ASSERT_GT(server, 0);
  const std::string id = dv::db::new_uuid_v4();
  const auto job = dv::jobs::register_job(id);
  // The server stops after the first block: the next read hangs.
  const BackupProgressSink sink = [&](const LocalBackupProgress&) -> dv::Expected<void> {
    ::kill(server, SIGSTOP);
    return {};
  };
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    // Half a second lets the first block arrive and the next read hang, so the cancel meets a read
    // that is already waiting.
    std::this_thread::sleep_for(500ms);
    cancelled_at = std::chrono::steady_clock::now();
    dv::jobs::cancel_registered_job(id);
  });
  auto got = download_s2_sftp_backup(*conn, remote, local_.path() / "big.part", {id, "db", 0, 1}, sink, job);
  // Taken before the join, so the measured time is that of the download alone.
  const auto ended = std::chrono::steady_clock::now();
  // The join also makes cancelled_at, written by the other thread, valid to read here. The server
  // is woken before the first assertion, because a failing ASSERT returns at once and would leave
  // it stopped.
  canceller.join();
  ::kill(server, SIGCONT);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "İptal edildi.");
  EXPECT_LT(ended - cancelled_at, 150ms);
  // The session went with the abandoned read; letting it go does not wait.
  const auto dropping = std::chrono::steady_clock::now();
  { auto gone = std::move(*conn); }
  // The inner block moved the connection into a local and destroyed it, so this measures the
  // destructor.
  EXPECT_LT(std::chrono::steady_clock::now() - dropping, 1s);
}

TEST_F(S2SftpTest, GuardRemovesTheServerCopyInTheBackground) {
  const std::string kept = server_file("kept.bak", 100);
  const std::string removed = server_file("removed.bak", 100);
  {
    // The removal starts when a guard is destroyed, at the end of this block; disarm() makes that
    // destruction do nothing.
    SftpCleanupGuard disarmed(ssh_, kept);
    disarmed.disarm();
    SftpCleanupGuard armed(ssh_, removed);
  }
  // The removal runs on its own, so the test polls for up to 10 s and goes on as soon as the file
  // is gone.
  for (int i = 0; i < 200 && fs::exists(removed); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(S2SftpTest, UnknownHostIsRefusedEverywhere) {
  const std::string copy = server_file("copy.bak", 100);
  // Replaces the entry SetUp wrote, so the same server that the other tests reach is now unknown.
  known_hosts("");
  auto conn = open_s2_sftp_session(ssh_);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "SFTP için SSH bağlantısı kurulamadı: Unknown server key");
  ::testing::internal::CaptureStderr();
  // Returns no error to check: the failure is reported on stderr, and the copy stays because no
  // session could be opened to remove it.
  cleanup_failed_s2_sftp_copy(ssh_, copy);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Başarısız MSSQL yedeğinin SFTP kopyasına ulaşılamadı (" + copy +
                "): SFTP için SSH bağlantısı kurulamadı: Unknown server key\n");
  EXPECT_TRUE(fs::exists(copy));
}

TEST_F(S2SftpTest, LoginFailuresInTheTransfersWords) {
  struct Case {
    SshConfig ssh;
    std::string error;
  } cases[] = {
      {{"127.0.0.1", port_, ssh_.user, SshAuthMethod::Password, std::string("wrong"), std::nullopt, std::nullopt},
       "SFTP SSH kullanıcı adı/parolası reddedildi."},
      {{"127.0.0.1", port_, ssh_.user, SshAuthMethod::Password, std::nullopt, std::nullopt, std::nullopt},
       "SSH parolası yapılandırılmamış."},
      {{"127.0.0.1", port_, ssh_.user, SshAuthMethod::PublicKey, std::nullopt, std::string("/no/such/key"),
        std::nullopt},
       "SSH özel anahtarı okunamadı (/no/such/key): "},
  };
  for (const auto& c : cases) {
    auto conn = open_s2_sftp_session(c.ssh);
    ASSERT_FALSE(conn) << c.error;
    // Compared as a prefix because the unreadable key's message goes on with a reason that is not
    // fixed here.
    EXPECT_EQ(conn.error().substr(0, c.error.size()), c.error);
  }
}

TEST_F(S2SftpTest, ProbeWritesAndRemovesItsTestFile) {
  dv::profiles::SessionConfig profile;
  profile.ssh = ssh_;
  LocalBackupOptions o;
  // The spaces around the directory are dropped but its trailing slashes stay, as the "//" in the
  // expected message shows.
  o.mssql_sftp_remote_dir = " " + remote_.string() + "// ";
  auto probe = probe_sftp_transfer("/var/opt/mssql/backup", o, profile);
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe->check.message, "SSH/SFTP `127.0.0.1` erişimi doğrulandı. SQL Server yedek dizini "
                                  "`/var/opt/mssql/backup` ve SFTP dizini `" + remote_.string() +
                                      "//` aynı dosyaya erişebilmelidir; bu eşleme yedekleme sırasında sınanır.");
  EXPECT_EQ(probe->share_free_bytes, 0u);
  // The probe has to write a file to test the directory; an empty directory afterwards proves that
  // it removed it.
  EXPECT_TRUE(fs::is_empty(remote_));

  // A regular file in place of the directory is refused, and the message names the path.
  o.mssql_sftp_remote_dir = server_file("plain", 3);
  EXPECT_EQ(probe_sftp_transfer("/srv", o, profile).error(), "SFTP hedefi dizin değil: " + *o.mssql_sftp_remote_dir);
}

}  // namespace
}  // namespace dv::backup

// The backup program run in process up to the point where a server is
// needed: its streams, the profile file and the profile, passwords from
// variables, and the exit codes of refusals, a failed close and a stop.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cli/backup_run.h"
#include "cli/cli_options.h"
#include "platform/protect/secret_protection.h"
#include "support/cli_run.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

namespace fs = std::filesystem;
using dv::test::CliRun;
using dv::test::ManualStop;
using dv::test::ServerlessMysql;
using Json = nlohmann::ordered_json;
using Env = std::map<std::string, std::string>;

// A port nothing listens on.
int closed_port() {
  // The address is zeroed and its port left at 0, so bind picks a free loopback port. Closing the
  // socket frees that port again, and a later connect to it is refused unless another process
  // takes it in between.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname takes this as the room available and writes the used length back, so it cannot be
  // const.
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), len);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  // The kernel reports the port in network byte order; the profile's JSON needs the host's.
  return ntohs(a.sin_port);
}

// Runs in one test share the manager, the engine and the stop source, so close counts and recorded
// stop events add up from run to run. A test that compares events after a second run clears them
// first.
class CliRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are process-wide, so they are set before anything runs, to keep the profile and data
    // lookups inside the temporary directory instead of the user's own.
    setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (tmp_.path() / "data").c_str(), 1);
    sessions_ = tmp_.path() / "sessions.json";
    auto engine = std::make_unique<ServerlessMysql>();
    // The plain pointer is taken before the move, since the manager owns the engine afterwards. It
    // stays valid only while that engine remains set in manager_.
    mysql_ = engine.get();
    manager_.set_engine(dv::db::EngineKind::Mysql, std::move(engine));
  }

  void profiles(const Json& list) { dv::test::write_file(sessions_, list.dump()); }
  static Json mysql_profile(std::string name, std::string id = "") {
    // An empty id becomes "id-" plus the name, so mysql_profile("p") has the id "id-p". Giving the
    // id lets a test make it clash with another profile's name.
    return {{"id", id.empty() ? "id-" + name : id}, {"name", name}, {"db_type", "mysql"}, {"host", "127.0.0.1"},
            {"user", "u"}};
  }

  CliRun run(std::vector<std::string> extra, Env env = {}, std::string strategy = "m1") {
    // A complete command line for profile p, so a test only states what differs. The profile list
    // must have been written to sessions_ first.
    std::vector<std::string> args = {"--profile", "p", "--strategy", strategy, "--database", "d",
                                     "--target-dir", (tmp_.path() / "out").string(), "--sessions-file",
                                     sessions_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return raw(std::move(args), std::move(env));
  }
  CliRun raw(std::vector<std::string> args, Env env = {}) {
    // The environment is passed as a map, so a test's password variables need not be set in the
    // process itself.
    return dv::test::run_cli_here(std::move(args), std::move(env), manager_, stop_);
  }

  // A value some other key protected: this user's key cannot open it.
  std::string foreign_secret() {
    // The test's directory is new and holds no other.key yet, so this load has to yield a fresh
    // key, unrelated to the one the program uses for the user.
    auto key = dv::protect::SecretKey::load_file((tmp_.path() / "other.key").string(), true);
    EXPECT_TRUE(key) << key.error();
    auto sealed = key->protect("secret");
    EXPECT_TRUE(sealed);
    return *sealed;
  }

  // Declared first and so destroyed last: the directory outlives the manager, which may still have
  // a database file open in it.
  dv::test::TempDir tmp_;
  fs::path sessions_;
  dv::db::DbManager manager_;
  ServerlessMysql* mysql_ = nullptr;
  ManualStop stop_;
};

TEST_F(CliRunTest, HelpAndCommandLineErrorsGoToTheirStreams) {
  const std::string usage(usage_text());
  // -h wins over both mistakes on the line: the unknown strategy, and a --profile whose value
  // would have been -h itself.
  CliRun help = raw({"--strategy", "bad", "--profile", "-h"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, usage + "\n");
  EXPECT_EQ(help.err, "");

  CliRun none = raw({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  // The message, a blank line and the usage go to the error stream, while the same usage asked for
  // with -h goes to the output stream.
  EXPECT_EQ(none.err, "Komut satırı hatası: --strategy zorunludur.\n\n" + usage + "\n");
  EXPECT_TRUE(stop_.events.empty());
}

TEST_F(CliRunTest, ProfileFileAndProfileRefusalsExitWith3) {
  profiles(Json::array({mysql_profile("p"), mysql_profile("x"), mysql_profile("other", "x"), mysql_profile("lone")}));
  const std::string prefix = "Dravolin oturum profilleri okunamadı (";
  // Neither waits for a writer nor reads on and on.
  dv::test::Fifo fifo(tmp_.path() / "fifo");
  // Sparse, so the 1 GiB costs hardly any disk. It opens with a bracket like a real list, which
  // leaves the size as the reason for refusal.
  const std::string huge = (tmp_.path() / "huge.json").string();
  dv::test::write_sparse_file(huge, "[", std::uint64_t{1} << 30);
  const std::string tail = ". --sessions-file ile yolu belirtin.";
  // args holds option and value pairs that replace or extend the usual command line; err is the
  // whole expected error text without its final newline.
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string err;
  };
  // In the BAD case the bytes 0xff 0xfe are not valid UTF-8, and such a variable is reported as
  // undefined, not as empty. In the first case the path is empty, so the parentheses in the
  // message are too.
  const Case cases[] = {
      {{"--sessions-file", ""}, {}, prefix + "): No such file or directory (os error 2). --sessions-file ile yolu belirtin."},
      {{"--sessions-file", tmp_.path().string()}, {},
       prefix + tmp_.path().string() + "): düzenli bir dosya değil" + tail},
      {{"--sessions-file", fifo.path()}, {}, prefix + fifo.path() + "): düzenli bir dosya değil" + tail},
      {{"--sessions-file", "/dev/zero"}, {}, prefix + "/dev/zero): düzenli bir dosya değil" + tail},
      {{"--sessions-file", huge}, {}, prefix + huge + "): dosya 8 MiB sınırından büyük" + tail},
      {{"--profile", "nobody"}, {}, "'nobody' adlı oturum profili bulunamadı."},
      // One profile is named x, another has the id x.
      {{"--profile", "x"}, {}, "'x' birden fazla profile eşleşiyor; benzersiz profil kimliğini kullanın."},
      // Passwords are handled in order: only the first failure shows.
      {{"--password-env", "UNSET", "--ssh-password-env", "EMPTY"}, {{"EMPTY", ""}},
       "Gerekli parola ortam değişkeni tanımlı değil: UNSET"},
      {{"--password-env", "BAD"}, {{"BAD", "\xff\xfe"}}, "Gerekli parola ortam değişkeni tanımlı değil: BAD"},
      {{"--password-env", "EMPTY"}, {{"EMPTY", ""}}, "Parola ortam değişkeni boş olamaz: EMPTY"},
      // Even for a strategy that does not use SSH.
      {{"--ssh-password-env", "SET"}, {{"SET", "s3cret"}}, "--ssh-password-env kullanıldı ancak profilde SSH ayarı yok."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--profile", "p", "--strategy", "m1", "--database", "d", "--target-dir", "/t"};
    bool file_given = false;
    // Steps by two because the case's arguments come in pairs. A --profile value overwrites
    // args[1] in place, so the option is not given twice.
    for (std::size_t i = 0; i < c.args.size(); i += 2) {
      if (c.args[i] == "--profile") {
        args[1] = c.args[i + 1];
        continue;
      }
      file_given = file_given || c.args[i] == "--sessions-file";
      args.push_back(c.args[i]);
      args.push_back(c.args[i + 1]);
    }
    // The default file is added only when the case names none, for the same reason.
    if (!file_given) {
      args.push_back("--sessions-file");
      args.push_back(sessions_.string());
    }
    CliRun r = raw(args, c.env);
    EXPECT_EQ(r.code, 3) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
    // The SSH password case sets s3cret, and its refusal must not print the value.
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
  }
  // No connection was closed and no stop listener armed, so these refusals come before either is
  // needed.
  EXPECT_EQ(mysql_->closes, 0);
  EXPECT_TRUE(stop_.events.empty());
  // Opening a FIFO for reading normally blocks until a writer appears, so the program has to find
  // out the file type without such a wait.
  EXPECT_FALSE(fifo.waited());
}

TEST_F(CliRunTest, WhereTheProfileFileIsLookedFor) {
  // DRAVOLIN_SESSIONS_FILE counts even when empty, and --sessions-file before it.
  CliRun empty = raw({"--profile", "p", "--strategy", "m1", "--database", "d", "--target-dir", "/t"},
                     {{"DRAVOLIN_SESSIONS_FILE", ""}});
  // An empty variable is used as the path and fails to open; it does not fall back to the studio's
  // file.
  EXPECT_EQ(empty.code, 3);
  EXPECT_EQ(empty.err,
            "Dravolin oturum profilleri okunamadı (): No such file or directory (os error 2). --sessions-file ile "
            "yolu belirtin.\n");

  // Valid JSON, but an object where the list of profiles is expected, so the error points at the
  // opening brace.
  dv::test::write_file(sessions_, "{\"name\":\"p\"}");
  CliRun object = raw({"--profile", "p", "--strategy", "m1", "--database", "d", "--target-dir", "/t"},
                      {{"DRAVOLIN_SESSIONS_FILE", sessions_.string()}});
  EXPECT_EQ(object.code, 3);
  EXPECT_EQ(object.err, "Oturum profilleri geçerli JSON değil: invalid type: map, expected a sequence at line 1 column 1\n");

  // Neither: the studio's own file, and S1 is refused there by the engine family.
  const fs::path studio = tmp_.path() / "config" / "com.dravolin.studio" / "sessions.json";
  dv::test::write_file(studio, Json::array({mysql_profile("p")}).dump());
  CliRun found = raw({"--profile", "p", "--strategy", "s1", "--database", "d", "--target-dir", "/t"});
  // Code 5 instead of 3 shows that the profile was found and read. The single close below shows
  // that a connection was opened before the strategy was refused.
  EXPECT_EQ(found.code, 5);
  EXPECT_EQ(found.err, "Yedekleme ön kontrolü başarısız: Seçilen yedekleme stratejisi bu veritabanı motorunu "
                       "desteklemiyor.\n");
  EXPECT_EQ(mysql_->closes, 1);
}

TEST_F(CliRunTest, ASecretThisUsersKeyCannotOpenIsRefusedUnlessAVariableReplacesIt) {
  // One sealed text serves for each field, so the cases differ only in where it is stored.
  const std::string sealed = foreign_secret();
  struct Case {
    Json profile;
    std::string what;
  };
  Json base = mysql_profile("p");
  Json ssh = {{"host", "h"}, {"user", "u"}, {"auth_method", "password"}};
  std::vector<Case> cases;
  {
    // p starts again from base for each case, so a profile holds exactly one sealed secret and the
    // message can only be about that one.
    Json p = base;
    p["password"] = sealed;
    cases.push_back({p, "parola"});
    p = base;
    p["ssh"] = ssh;
    p["ssh"]["password"] = sealed;
    cases.push_back({p, "SSH parolası"});
    p = base;
    p["ssh"] = ssh;
    p["ssh"]["key_passphrase"] = sealed;
    cases.push_back({p, "SSH anahtar parolası"});
    p = base;
    p["proxy"] = {{"kind", "socks5"}, {"host", "h"}, {"password", sealed}};
    cases.push_back({p, "proxy parolası"});
    p = base;
    p["ssl"] = {{"client_key_passphrase", sealed}};
    cases.push_back({p, "SSL anahtar parolası"});
  }
  for (const auto& c : cases) {
    profiles(Json::array({c.profile}));
    CliRun r = run({});
    EXPECT_EQ(r.code, 3) << c.what;
    // The message has to name the field, so that the user knows which secret to enter again.
    EXPECT_EQ(r.err, "'p' profilindeki " + c.what + " bu kullanıcının anahtarıyla çözülemedi.\n");
  }
  // The variables replace the stored forms; the run goes on to the server.
  Json both = base;
  both["password"] = sealed;
  both["ssh"] = ssh;
  both["ssh"]["password"] = sealed;
  both["net_type"] = "tcp";
  profiles(Json::array({both}));
  // s1 is refused for MySQL only after the passwords are settled, so code 5 shows that both
  // variables took the place of the sealed values; one left over would have ended the run with 3.
  CliRun replaced = run({"--password-env", "DBPW", "--ssh-password-env", "SSHPW"}, {{"DBPW", "one"}, {"SSHPW", "two"}}, "s1");
  EXPECT_EQ(replaced.code, 5) << replaced.err;
  EXPECT_EQ(replaced.err.find("çözülemedi"), std::string::npos);
}

TEST_F(CliRunTest, AFailedConnectionExitsWith4) {
  Json p = mysql_profile("p");
  p["db_type"] = "postgres";
  // Nothing answers on this loopback port, so the attempt fails quickly; the timeout limits it if
  // it does not.
  p["port"] = closed_port();
  p["timeout"] = 3;
  profiles(Json::array({p}));
  CliRun r = run({});
  EXPECT_EQ(r.code, 4);
  // Only the start is compared, as the rest of the text depends on the system.
  EXPECT_TRUE(r.err.starts_with("Veritabanına bağlanılamadı: Bağlantı kurulamadı: ")) << r.err;
  EXPECT_TRUE(stop_.events.empty());
}

TEST_F(CliRunTest, RefusalsBeforeTheStrategyExitWith5AndCloseTheConnection) {
  // SQLite opens a local file, so this session is real without a server. The default m1 strategy
  // does not fit the engine, which brings the refusal.
  Json lite = {{"id", "lite"}, {"name", "p"}, {"db_type", "sqlite"}, {"database", (tmp_.path() / "l.db").string()}};
  profiles(Json::array({lite}));
  CliRun sqlite = run({});
  EXPECT_EQ(sqlite.code, 5);
  EXPECT_EQ(sqlite.err, "Yedekleme ön kontrolü başarısız: Seçilen yedekleme stratejisi bu veritabanı motorunu "
                        "desteklemiyor.\n");
  // mysql_->closes does not count SQLite sessions, so the close is seen by the manager no longer
  // knowing the id.
  EXPECT_TRUE(manager_.get_session_config("lite") == std::nullopt) << "the session was closed";

  // M2 without an SSH block: the preflight's findings, then its refusal.
  profiles(Json::array({mysql_profile("p")}));
  // Drops what the SQLite run may have recorded, so that the comparison below covers the m2 run
  // alone.
  stop_.events.clear();
  CliRun refused = run({}, {}, "m2");
  EXPECT_EQ(refused.code, 5);
  EXPECT_EQ(refused.err,
            "[error] SSH Yapılandırması Eksik: M2 stratejisi için SSH bağlantısı yapılandırılmalıdır.\n"
            "Ön kontrol başarısız; yedekleme başlatılmadı.\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(mysql_->closes, 1);
  // The listener is armed for the preflight and disarmed again even though no backup starts.
  EXPECT_EQ(stop_.events, (std::vector<std::string>{"arm", "disarm"}));

  // A close that fails too is said first; the code stays the refusal's.
  mysql_->close_failure = dv::db::DbError::connection("kapanmadı");
  // The connection error adds its own prefix, so "kapanmadı" is printed after two of them. The
  // line stands between the findings and the final refusal.
  CliRun both = run({}, {}, "m2");
  EXPECT_EQ(both.code, 5);
  EXPECT_EQ(both.err,
            "[error] SSH Yapılandırması Eksik: M2 stratejisi için SSH bağlantısı yapılandırılmalıdır.\n"
            "Bağlantı ayrıca kapatılamadı: Bağlantı kurulamadı: kapanmadı\n"
            "Ön kontrol başarısız; yedekleme başlatılmadı.\n");
}

TEST_F(CliRunTest, AStopSignalGivesItsCodeToTheFailureItLeadsTo) {
  profiles(Json::array({mysql_profile("p")}));
  // The codes follow the shell's 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is
  // 15 and gives 143.
  for (auto [name, code] : {std::pair{"SIGINT", 130}, std::pair{"SIGTERM", 143}}) {
    stop_.events.clear();
    // The signal arrives as soon as the run arms its listener, which is before the preflight.
    stop_.fire_when_armed = name;
    CliRun r = run({});
    EXPECT_EQ(r.code, code);
    EXPECT_TRUE(r.err.starts_with(std::string(name) + " sinyali alındı; yedekleme güvenli biçimde durduruluyor.\n"))
        << r.err;
    // The preflight still runs; the strategy finds its job cancelled.
    EXPECT_NE(r.err.find("[warning] Yetki Kontrolü Başarısız: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("Yedekleme başarısız: İşlem kullanıcı tarafından iptal edildi.\n")) << r.err;
    EXPECT_EQ(r.out, "");
    // A fired listener is disarmed too, after the run has dealt with the signal.
    EXPECT_EQ(stop_.events, (std::vector<std::string>{"arm", "fired " + std::string(name), "disarm"}));
  }
  // No signal arrives after the backup: nothing listens any more.
  EXPECT_FALSE(stop_.fire("SIGINT"));
}

TEST_F(CliRunTest, WithoutAListenerTheBackupRunsAlone) {
  profiles(Json::array({mysql_profile("p")}));
  // Failing to listen is reported but does not end the run. m2 without SSH then gives it a known
  // end, and the "[error] " right after the message shows that the preflight still ran.
  stop_.arm_failure = "Operation not permitted (os error 1)";
  CliRun r = run({}, {}, "m2");
  EXPECT_EQ(r.code, 5);
  EXPECT_TRUE(r.err.starts_with("Durdurma sinyali dinlenemedi: Operation not permitted (os error 1)\n[error] "))
      << r.err;
}

TEST(CliProgress, OneLinePerRecord) {
  // The job id, the step and 9999 are set but must not show up in the line; the last two values, 0
  // and 1, become the [0/1] in front.
  dv::backup::LocalBackupProgress p{"job", "shop", "orders", "step", 1200, 9999, 65536, 1536.0, 42, 0, 1};
  EXPECT_EQ(progress_line(p), "[0/1] shop / orders \u2014 1200 rows, 65536 bytes, 1536.0 bytes/s, ETA 42s");
  p.bytes_per_sec = 0.26;
  // An empty table name keeps its place, so two spaces stay before the dash. The rate is rounded
  // to one decimal: 0.26 becomes 0.3.
  p.table = "";
  p.db_done = 1;
  EXPECT_EQ(progress_line(p), "[1/1] shop /  \u2014 1200 rows, 65536 bytes, 0.3 bytes/s, ETA 42s");
}

}  // namespace
}  // namespace dv::cli

#include "db/mssql/mssql_client.h"

#include "db/mssql/mssql_cells.h"
#include "db/engine_sockets.h"
#include "platform/process/close_on_exec.h"

#include <sybfront.h>
#include <sybdb.h>

#include <fmt/format.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace dv::db::mssql {

std::vector<ColumnMeta> mssql_columns(DbProc* proc) {
  std::vector<ColumnMeta> out;
  const int n = dbnumcols(proc);
  for (int c = 1; c <= n; ++c) {
    const char* name = dbcolname(proc, c);
    out.push_back({name ? name : "", mssql_column_type(proc, c)});
  }
  return out;
}

void FifoMutex::lock() {
  std::unique_lock l(m_);
  const std::uint64_t ticket = next_++;
  cv_.wait(l, [&] { return serving_ == ticket; });
}

void FifoMutex::unlock() {
  {
    std::lock_guard l(m_);
    ++serving_;
  }
  cv_.notify_all();
}

namespace {

// Host, port and TLS settings reach db-lib only through its configuration
// file, read again at every open: each connect writes its one section into
// a file of this process's own (no secret goes there).
constexpr char kSection[] = "dravolin_connection";

// db-lib reports through two process-wide handlers; every call of an
// operation runs on its own thread, so the thread gathers what they say.
struct Reports {
  std::string client;
  int client_code = 0;  // db-lib's number of the first client error
  std::string server;   // the first server error of the request
  bool timed_out = false;
  bool tls_started = false;  // the client began a TLS handshake
};
thread_local Reports t_reports;

int on_error(DBPROCESS*, int, int dberr, int oserr, char* dberrstr, char* oserrstr) {
  if (dberr == SYBETIME) t_reports.timed_out = true;
  // The "check messages from the server" notice adds nothing to them.
  if (dberr != SYBESMSG && t_reports.client.empty()) {
    t_reports.client_code = dberr;
    t_reports.client = dberrstr ? dberrstr : "";
    // db-lib names the server by our configuration section, which means
    // nothing to the user: the address is already in front of the text.
    const std::string mention = fmt::format(" ({})", kSection);
    if (auto at = t_reports.client.find(mention); at != std::string::npos) t_reports.client.erase(at, mention.size());
    if (oserr != DBNOERR && oserr != 0 && oserrstr && *oserrstr) t_reports.client += fmt::format(" ({})", oserrstr);
  }
  return INT_CANCEL;
}

int on_message(DBPROCESS*, DBINT number, int state, int severity, char* text, char* server, char* proc, int line) {
  if (severity <= 10 || !t_reports.server.empty()) return 0;
  t_reports.server = fmt::format("Token error: '{}' on server {} executing {} on line {} (code: {}, state: {}, class: {})",
                                 text ? text : "", server ? server : "", proc ? proc : "", line, number, state,
                                 severity);
  return 0;
}

// db-lib reads its settings from the file FREETDSCONF names at each open.
// The file lives only for one open, in a folder of our own made for it, so
// no process leaves one behind; both are guarded by g_open_mutex.
std::string g_conf_dir;
std::string g_conf_path;

bool new_conf_dir() {
  std::string dir = (std::filesystem::temp_directory_path() / "dravolin-tds-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return false;
  g_conf_dir = dir;
  g_conf_path = dir + "/freetds.conf";
  ::setenv("FREETDSCONF", g_conf_path.c_str(), 1);
  return true;
}

// The folder again under its name; one someone else made meanwhile is not
// ours to write into, so a fresh one is named instead.
bool make_conf_dir() {
  if (!g_conf_dir.empty() && ::mkdir(g_conf_dir.c_str(), 0700) == 0) return true;
  return new_conf_dir();
}

void remove_conf_dir() {
  ::unlink((g_conf_path + ".tmp").c_str());
  ::unlink(g_conf_path.c_str());
  ::rmdir(g_conf_dir.c_str());
}

bool write_connection_file(const MssqlSettings& s) {
  if (!make_conf_dir()) return false;
  std::string text = fmt::format("[{}]\n\thost = {}\n\tport = {}\n\ttds version = 7.4\n\tencryption = {}\n",
                                 kSection, s.host, s.port, s.encryption);
  if (s.verify_certificate) {
    const char* roots = std::getenv("SSL_CERT_FILE");
    text += fmt::format("\tca file = {}\n\tcheck certificate hostname = yes\n", roots && *roots ? roots : "system");
  }
  const std::string tmp = g_conf_path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), g_conf_path.c_str()) == 0;
}

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    // FREETDSCONF is set before db-lib starts and before other threads open.
    if (new_conf_dir()) ::rmdir(g_conf_dir.c_str());
    dbinit();
    dberrhandle(on_error);
    dbmsghandle(on_message);
  });
}

// db-lib keeps the count of the last completion token only, and passes over
// the tokens of statements that return no result set (two INSERTs in one
// text end in two DONEINPROC tokens). Every token it reads goes through
// libtds's token reader, which is linked in from the static library and
// wrapped (-Wl,--wrap=tds_process_tokens, see CMakeLists.txt), so the
// counts of a response are gathered while db-lib reads it.
struct Counting {
  DBPROCESS* proc = nullptr;
  TdsResponse* response = nullptr;
  std::atomic<void*>* socket = nullptr;  // told the socket the tokens come from
};
thread_local Counting t_counting;

// The response PROC is about to read, counted until the guard ends.
class CountGuard {
 public:
  CountGuard(DBPROCESS* proc, TdsResponse& r, std::atomic<void*>& socket) { t_counting = {proc, &r, &socket}; }
  ~CountGuard() { t_counting = {}; }
  CountGuard(const CountGuard&) = delete;
  CountGuard& operator=(const CountGuard&) = delete;
};

// libtds's values (include/freetds/tds.h): success, the three completion
// tokens' result types and the done status bit of a valid count.
constexpr int kTdsSuccess = 0;
constexpr int kDoneResult = 4052, kDoneInProcResult = 4054;
constexpr int kDoneCount = 0x10;

}  // namespace
}  // namespace dv::db::mssql

extern "C" int __real_tds_process_tokens(void* tds, int* result_type, int* done_flags, unsigned flag);
extern "C" int __wrap_tds_process_tokens(void* tds, int* result_type, int* done_flags, unsigned flag);

// libtds's attention, safe from another thread than the one reading: it
// sends at once, or wakes the reader to send it.
extern "C" int tds_send_cancel(void* tds);

// libtds starts TLS here, for the login alone or for the whole session;
// wrapped too (CMakeLists.txt) so that a failed open tells whether the
// server agreed to any encryption.
extern "C" int __real_tds_ssl_init(void* tds, bool full);
extern "C" int __wrap_tds_ssl_init(void* tds, bool full);

extern "C" int __wrap_tds_ssl_init(void* tds, bool full) {
  dv::db::mssql::t_reports.tls_started = true;
  return __real_tds_ssl_init(tds, full);
}

extern "C" int __wrap_tds_process_tokens(void* tds, int* result_type, int* done_flags, unsigned flag) {
  if (auto* socket = dv::db::mssql::t_counting.socket; socket && !socket->load(std::memory_order_relaxed))
    socket->store(tds, std::memory_order_relaxed);
  int unused_flags = 0;
  if (!done_flags) done_flags = &unused_flags;
  const int rc = __real_tds_process_tokens(tds, result_type, done_flags, flag);
  auto& c = dv::db::mssql::t_counting;
  if (rc == dv::db::mssql::kTdsSuccess && c.response && result_type && *result_type >= dv::db::mssql::kDoneResult &&
      *result_type <= dv::db::mssql::kDoneInProcResult && (*done_flags & dv::db::mssql::kDoneCount)) {
    const DBINT n = dbcount(c.proc);
    if (n >= 0) {
      c.response->counted += static_cast<std::uint64_t>(n);
      c.response->last_count = static_cast<std::uint64_t>(n);
    }
  }
  return rc;
}

namespace dv::db::mssql {
namespace {

std::string report_text() {
  if (!t_reports.server.empty()) return t_reports.server;
  if (!t_reports.client.empty()) return t_reports.client;
  return "Protocol error: unknown failure";
}

// An open that failed, in words that give its cause where db-lib's do not:
// encryption was asked for and the server answered that it has none (the
// client then gives up before any TLS, with its bare "connection failed").
std::string open_failure_text(const MssqlSettings& s) {
  std::string text = report_text();
  if (s.encryption == "require" && t_reports.server.empty() && t_reports.client_code == SYBEFCON &&
      !t_reports.tls_started)
    text = std::string(kEncryptionNotOffered) + " (" + text + ")";
  return text;
}

// The login time limit is process-wide in db-lib: connects set it and open
// one at a time.
std::mutex g_open_mutex;

}  // namespace

DbResult<std::shared_ptr<MssqlClient>> MssqlClient::open(const MssqlSettings& s, const std::string& address) {
  init_library();
  t_reports = {};
  LOGINREC* login = dblogin();
  if (!login) return db_fail(DbError::connection(address + ": " + report_text()));
  DBSETLUSER(login, s.user.c_str());
  DBSETLPWD(login, s.password.c_str());
  DBSETLCHARSET(login, "UTF-8");
  DBSETLVERSION(login, DBVERSION_74);
  if (s.database) DBSETLDBNAME(login, s.database->c_str());
  DBPROCESS* proc = nullptr;
  {
    std::lock_guard lock(g_open_mutex);
    const bool written = write_connection_file(s);
    if (written) {
      dbsetlogintime(s.login_seconds);
      // Each wait for the server's bytes; on SYBETIME the handler cancels,
      // which closes the connection.
      if (const std::uint32_t io = engine_read_timeout(); io > 0) dbsettime(static_cast<int>(io));
      proc = dbopen(login, kSection);
    }
    remove_conf_dir();
    if (!written) {
      dbloginfree(login);
      return db_fail(DbError::connection(address + ": FreeTDS ayar dosyası yazılamadı"));
    }
  }
  dbloginfree(login);
  if (!proc) {
    if (t_reports.timed_out) return db_fail(DbError::timeout());
    return db_fail(DbError::connection(address + ": " + open_failure_text(s)));
  }
  const int fd = DBIORDESC(proc);
  dv::process::set_close_on_exec(fd);
  note_engine_socket(fd);
  return std::shared_ptr<MssqlClient>(new MssqlClient(proc, fd, s, address));
}

class MssqlClient::Running {
 public:
  explicit Running(MssqlClient& c) : c_(c) { set(true); }
  ~Running() { set(false); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  void set(bool on) {
    std::lock_guard lock(c_.cancel_mutex_);
    c_.running_ = on;
    if (on) c_.cancelled_ = false;
  }
  MssqlClient& c_;
};

bool MssqlClient::cancel() {
  std::lock_guard lock(cancel_mutex_);
  void* tds = tds_.load(std::memory_order_relaxed);
  if (!running_ || !tds) return false;
  cancelled_ = true;
  return tds_send_cancel(tds) == kTdsSuccess;
}

MssqlClient::~MssqlClient() {
  forget_socket();
  dbclose(proc_);
}

// db-lib closes a connection it finds broken; its number may then be reused.
void MssqlClient::forget_socket() {
  if (fd_ < 0) return;
  forget_engine_socket(fd_);
  fd_ = -1;
}

bool MssqlClient::dead() const { return DBDEAD(proc_); }

std::optional<std::string> MssqlClient::current_database() const {
  const char* name = dbname(proc_);
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

DbResult<TdsResponse> MssqlClient::batch(const std::string& sql, const RowSink& rows) {
  t_reports = {};
  dbcancel(proc_);  // whatever an earlier response left unread
  t_reports = {};
  TdsResponse out;
  CountGuard counting(proc_, out, tds_);
  Running running(*this);
  bool sent = dbcmd(proc_, sql.c_str()) == SUCCEED && dbsqlexec(proc_) == SUCCEED;
  return read_response(sent, rows, out);
}

std::string mssql_param_declaration(const CellValue& v) {
  switch (cell_kind(v)) {
    case CellKind::Bool: return "bit";
    case CellKind::Int: return "bigint";
    case CellKind::Float: return "float(53)";
    case CellKind::Text: return std::get<std::string>(v).size() <= 4000 ? "nvarchar(4000)" : "nvarchar(max)";
    case CellKind::Blob: return std::get<Bytes>(v).size() <= 8000 ? "varbinary(8000)" : "varbinary(max)";
    case CellKind::Null: break;
  }
  return "nvarchar(4000)";
}

namespace {

// One bound value; the bytes stay alive until the request is sent.
bool bind_param(DBPROCESS* proc, const std::string& name, const CellValue& v, std::vector<Bytes>& keep) {
  auto* n = name.c_str();
  switch (cell_kind(v)) {
    case CellKind::Bool: {
      keep.push_back({static_cast<std::uint8_t>(std::get<bool>(v) ? 1 : 0)});
      return dbrpcparam(proc, n, 0, SYBBITN, -1, 1, keep.back().data()) == SUCCEED;
    }
    case CellKind::Int: {
      keep.emplace_back(8);
      std::int64_t i = std::get<std::int64_t>(v);
      std::memcpy(keep.back().data(), &i, 8);
      return dbrpcparam(proc, n, 0, SYBINT8, -1, 8, keep.back().data()) == SUCCEED;
    }
    case CellKind::Float: {
      keep.emplace_back(8);
      double d = std::get<double>(v);
      std::memcpy(keep.back().data(), &d, 8);
      return dbrpcparam(proc, n, 0, SYBFLT8, -1, 8, keep.back().data()) == SUCCEED;
    }
    case CellKind::Text: {
      const std::string& t = std::get<std::string>(v);
      keep.emplace_back(t.begin(), t.end());
      keep.back().push_back(0);
      // Both go to the server as UTF-16, which nvarchar expects: a long
      // text as SYBTEXT would travel as varchar(max) in UTF-8 bytes, read
      // in the collation's code page ("é" stored as "Ã©").
      const int type = t.size() <= 4000 ? SYBVARCHAR : SYBNTEXT;
      return dbrpcparam(proc, n, 0, type, -1, static_cast<DBINT>(t.size()), keep.back().data()) == SUCCEED;
    }
    case CellKind::Blob: {
      const Bytes& b = std::get<Bytes>(v);
      keep.push_back(b);
      keep.back().push_back(0);
      const int type = b.size() <= 8000 ? SYBVARBINARY : SYBIMAGE;
      return dbrpcparam(proc, n, 0, type, -1, static_cast<DBINT>(b.size()), keep.back().data()) == SUCCEED;
    }
    case CellKind::Null: break;
  }
  return dbrpcparam(proc, n, 0, SYBNVARCHAR, -1, 0, nullptr) == SUCCEED;
}

}  // namespace

DbResult<TdsResponse> MssqlClient::statement(const std::string& sql, const std::vector<CellValue>& params,
                                             const RowSink& rows) {
  t_reports = {};
  dbcancel(proc_);
  t_reports = {};
  std::string declared;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i) declared += ',';
    declared += fmt::format("@P{} {}", i + 1, mssql_param_declaration(params[i]));
  }
  std::vector<Bytes> keep;
  keep.reserve(params.size() + 2);
  bool sent = dbrpcinit(proc_, "sp_executesql", 0) == SUCCEED &&
              bind_param(proc_, "@stmt", CellValue(sql), keep) &&
              bind_param(proc_, "@params", CellValue(declared), keep);
  for (std::size_t i = 0; sent && i < params.size(); ++i)
    sent = bind_param(proc_, fmt::format("@P{}", i + 1), params[i], keep);
  TdsResponse out;
  CountGuard counting(proc_, out, tds_);
  Running running(*this);
  sent = sent && dbrpcsend(proc_) == SUCCEED && dbsqlok(proc_) == SUCCEED;
  return read_response(sent, rows, out);
}

DbResult<TdsResponse> MssqlClient::read_response(bool sent, const RowSink& rows, TdsResponse& out) {
  bool failed = !sent;
  std::optional<DbError> row_error;
  if (sent) {
    for (;;) {
      RETCODE rc = dbresults(proc_);
      if (rc == NO_MORE_RESULTS) break;
      if (rc == FAIL) {
        failed = true;
        break;
      }
      const int ncols = dbnumcols(proc_);
      const bool first = ncols > 0 && !out.has_result_set;
      if (first) {
        out.has_result_set = true;
        out.columns = mssql_columns(proc_);
      }
      for (RETCODE r; ncols > 0 && (r = dbnextrow(proc_)) != NO_MORE_ROWS;) {
        if (r == FAIL) {
          failed = true;
          break;
        }
        if (first && rows && !row_error) {
          if (auto ok = rows(proc_, ncols); !ok) row_error = ok.error();
        }
      }
      if (failed) break;
    }
  }
  if (failed || !t_reports.server.empty()) {
    if (DBDEAD(proc_)) forget_socket();
    dbcancel(proc_);
    bool cancelled;
    {
      std::lock_guard lock(cancel_mutex_);
      cancelled = cancelled_;
    }
    // The server acknowledges an attention without an error of its own.
    if (cancelled && t_reports.server.empty()) return db_fail(DbError::query("Query was cancelled"));
    return db_fail(DbError::query(report_text()));
  }
  if (row_error) return db_fail(*row_error);
  return std::move(out);
}

}  // namespace dv::db::mssql

// A scripted TDS 7.4 server on loopback for the SQL Server engine's tests:
// it answers PRELOGIN and LOGIN7, then every SQL batch and RPC request with
// the token stream its script gives, and records each request.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dv::test::tds {

using Bytes = std::vector<std::uint8_t>;

// One parameter of an RPC request: its name, TDS type byte and value (text
// for character and numeric types, raw bytes for binary ones).
struct Param {
  std::string name;
  std::uint8_t type = 0;
  bool null = false;
  std::string text;
  Bytes bytes;
};

struct Request {
  bool rpc = false;
  std::string proc;  // "sp_executesql", or "#10" for a procedure id
  std::string sql;   // the batch text, or the rpc's first parameter
  std::vector<Param> params;
};

// One column of a result: its name and TYPE_INFO bytes.
struct Column {
  std::string name;
  Bytes type_info;
};

// Type descriptions of result columns.
Column intn(std::string name, std::uint8_t len);
Column bitn(std::string name);
Column fltn(std::string name, std::uint8_t len);
Column moneyn(std::string name, std::uint8_t len);
Column guid(std::string name);
Column decimaln(std::string name, std::uint8_t precision, std::uint8_t scale);
Column daten(std::string name);
Column timen(std::string name, std::uint8_t scale);
Column datetime2n(std::string name, std::uint8_t scale);
Column datetimeoffsetn(std::string name, std::uint8_t scale);
Column datetimen(std::string name, std::uint8_t len);
Column nvarchar(std::string name, std::uint16_t max_bytes = 8000);  // 0xFFFF: nvarchar(max)
Column varchar(std::string name, std::uint16_t max_bytes = 8000);
Column varbinary(std::string name, std::uint16_t max_bytes = 8000);
Column xml(std::string name);

// Encoded row values, matching the column's type.
Bytes null_n();  // every one-byte-length type (intn, bitn, decimaln, dates ...)
Bytes null_short();  // nvarchar, varchar, varbinary
Bytes null_plp();    // (max) types and xml
Bytes int_v(std::uint8_t len, std::int64_t v);
Bytes bit_v(bool v);
Bytes flt_v(std::uint8_t len, double v);
Bytes money_v(std::uint8_t len, std::int64_t scaled);
Bytes guid_v(const Bytes& wire16);
Bytes decimal_v(std::uint8_t len, bool negative, unsigned __int128 magnitude);
Bytes date_v(std::int32_t days_since_0001);
Bytes time_v(std::uint8_t scale, std::uint64_t ticks);
Bytes datetime2_v(std::uint8_t scale, std::uint64_t ticks, std::int32_t days);
Bytes datetimeoffset_v(std::uint8_t scale, std::uint64_t utc_ticks, std::int32_t days, std::int16_t minutes);
Bytes datetime_v(std::int32_t days_since_1900, std::uint32_t ticks300);
Bytes nvarchar_v(const std::string& utf8);
Bytes varchar_v(const std::string& text);
Bytes varbinary_v(const Bytes& b);
Bytes plp_nvarchar_v(const std::string& utf8);  // nvarchar(max) and xml

// A token stream, built in order.
class Reply {
 public:
  Reply& columns(const std::vector<Column>& cols);
  Reply& row(const std::vector<Bytes>& values);
  Reply& done(std::uint64_t count, bool more = false, bool counted = true);
  Reply& done_in_proc(std::uint64_t count, bool more = true);
  Reply& done_proc(std::uint64_t count, std::uint16_t status = 0x10, bool more = false);
  Reply& return_status(std::int32_t v);
  Reply& error(std::int32_t number, const std::string& message, std::uint8_t state = 1, std::uint8_t klass = 16);
  // The ENVCHANGE a USE answers: the connection's database is now TO.
  Reply& database_changed(const std::string& to, const std::string& from = "master");
  // Closes the connection instead of answering.
  Reply& drop() {
    drop_ = true;
    return *this;
  }
  // Never answers this request nor any after it on the connection, which
  // stays open: a server that has stopped.
  Reply& stall() {
    stall_ = true;
    return *this;
  }
  // A statement that runs until the client sends an attention, which it
  // then acknowledges (DONE with the attention bit) in place of this reply.
  Reply& run_until_attention() {
    until_attention_ = true;
    return *this;
  }
  const Bytes& bytes() const { return out_; }
  bool dropped() const { return drop_; }
  bool stalled() const { return stall_; }
  bool runs_until_attention() const { return until_attention_; }

 private:
  Bytes out_;
  bool drop_ = false;
  bool stall_ = false;
  bool until_attention_ = false;
};

struct LoginRefusal {
  std::int32_t number;
  std::string message;
};

class Peer {
 public:
  using Script = std::function<Reply(const Request&)>;
  Peer();
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::uint16_t port() const { return port_; }
  // Default: every request is answered with DONE 0.
  void script(Script s);
  // The ENCRYPTION byte of the PRELOGIN answer (2: not supported).
  void encryption_answer(std::uint8_t v);
  void refuse_login(std::optional<LoginRefusal> r);
  // Answer a client's TLS handshake (inside PRELOGIN packets) with a
  // self-signed certificate for localhost and 127.0.0.1 made at start.
  void speak_tls(bool on);
  // Accept connections but never answer them.
  void silent(bool on);

  std::vector<Request> requests() const;
  void clear_requests();
  // The attentions clients sent, on every connection.
  std::size_t attentions() const;
  // The ENCRYPTION byte and database name the last client sent.
  std::uint8_t client_encryption() const;
  std::string login_database() const;
  std::string login_user() const;

 private:
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  Script script_;
  std::uint8_t encryption_ = 2;
  std::optional<LoginRefusal> refusal_;
  bool silent_ = false;
  bool tls_ = false;
  std::vector<Request> requests_;
  std::size_t attentions_ = 0;
  std::uint8_t client_encryption_ = 0xFF;
  std::string login_database_, login_user_;
  std::vector<int> conns_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
  bool stopping_ = false;
};

std::string utf16le_to_utf8(const std::uint8_t* p, std::size_t bytes);
Bytes utf8_to_utf16le(const std::string& s);

}  // namespace dv::test::tds

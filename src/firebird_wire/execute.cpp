/*
 * Runs prepared statements with parameters and moves blobs in and out. start_execute() checks the
 * parameter count, resets the statement's cursor state and has build_param_message() produce two
 * parallel pieces: blr, which describes the fields, and data, which holds the values in the same
 * order. Long text and binary values are written through write_blob() on the same connection, so
 * the message must be finished before the execute request goes out. Once that request is answered,
 * read_affected_rows() makes a second round trip for the row count.
 */
#include "firebird_wire/execute.h"

#include <bit>
#include <cstring>

#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

namespace {

// Both the largest blob piece per request and the longest text sent inline; longer text goes
// through a blob.
constexpr size_t kSegment = 32767;

void put_be64(Bytes& b, uint64_t v) {
  for (int k = 7; k >= 0; --k) b.push_back(uint8_t(v >> (8 * k)));
}
void put_be32(Bytes& b, uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(uint8_t(v >> (8 * k)));
}

// One full round trip. The writer is not changed, so read_blob() can send the same request
// repeatedly.
FbResult<WireResponse> request(WireConnection& conn, const XdrWriter& w) {
  if (auto s = conn.send(w); !s) return fb_fail(s.error());
  return conn.read_response();
}

}  // namespace

FbResult<void> close_blob(WireClient& client, uint32_t blob) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  XdrWriter w(8);
  w.u32(op::CloseBlob).u32(blob);
  auto r = request(**c, w);
  if (!r) return fb_fail(r.error());
  return {};
}

FbResult<uint64_t> write_blob(WireClient& client, uint32_t transaction, ByteView bytes) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  WireConnection& conn = **c;
  XdrWriter create(16);
  create.u32(op::CreateBlob).u32(transaction).u64(0);
  auto r = request(conn, create);
  if (!r) return fb_fail(r.error());
  const uint32_t handle = r->handle;
  const uint64_t id = r->object_id;
  XdrWriter put(kSegment + 32);
  // Empty input sends no segment and yields an empty blob; 70000 bytes go out as 32767, 32767 and
  // 4466.
  for (size_t off = 0; off < bytes.size(); off += kSegment) {
    ByteView part = bytes.subspan(off, std::min(kSegment, bytes.size() - off));
    put.bytes().clear();
    put.u32(op::PutSegment).u32(handle).u32(uint32_t(part.size())).opaque(part);
    if (auto p = request(conn, put); !p) return fb_fail(p.error());
  }
  // Callers get the id, which is what a parameter carries; the handle serves only for writing and
  // ends here.
  if (auto cl = close_blob(client, handle); !cl) return fb_fail(cl.error());
  return id;
}

// Asks for data again and again until the server marks the last reply. The blob is returned whole
// in memory, without its segment boundaries.
FbResult<FbBinary> read_blob(WireClient& client, uint32_t transaction, uint64_t blob_id) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  WireConnection& conn = **c;
  XdrWriter open(16);
  open.u32(op::OpenBlob).u32(transaction).u64(blob_id);
  auto r = request(conn, open);
  if (!r) return fb_fail(r.error());
  const uint32_t handle = r->handle;
  FbBinary out;
  XdrWriter get(16);
  get.u32(op::GetSegment).u32(handle).u32(1024).u32(0);
  for (;;) {
    auto seg = request(conn, get);
    if (!seg) return fb_fail(seg.error());
    ByteView d = seg->data;
    size_t at = 0;
    // One reply can pack several segments, each after a two-byte length, low byte first: 03 00 a b
    // c 02 00 d e adds abcde to the output.
    while (d.size() - at >= 2) {
      size_t len = load_le16(d.data() + at);
      at += 2;
      if (d.size() - at < len) {
        (void)close_blob(client, handle);
        return fb_other(kMissingBytes);
      }
      out.insert(out.end(), d.begin() + std::ptrdiff_t(at), d.begin() + std::ptrdiff_t(at + len));
      at += len;
    }
    // In these replies the handle field carries a state rather than a handle. The check comes
    // after the unpacking because the last reply can still hold data.
    if (seg->handle == 2) break;
  }
  if (auto cl = close_blob(client, handle); !cl) return fb_fail(cl.error());
  return out;
}

// Adds up the counters in the info reply. After a three-byte header come items of seven bytes,
// with the count in the last four, until an item of 1 ends the list. A reply that starts with 1
// has no counters and gives 0; one that stops before the end mark is an error.
FbResult<uint64_t> parse_affected_rows(ByteView d) {
  if (d.empty()) return fb_other(kMissingBytes);
  if (d[0] == 1) return uint64_t(0);
  if (d.size() < 3) return fb_other(kMissingBytes);
  size_t at = 3;
  uint64_t sum = 0;
  for (;;) {
    if (at >= d.size()) return fb_other(kMissingBytes);
    uint8_t item = d[at];
    if (item == 1) return sum;
    if (item < 13 || item > 16) return fb_other("Invalid affected rows response");
    if (d.size() - at < 7) return fb_other(kMissingBytes);
    // Item 13 is stepped over without being added. Items 14 and 15 with counts 2 and 3 therefore
    // give 5, whatever item 13 holds.
    if (item != 13) sum += load_le32(d.data() + at + 3);
    at += 7;
  }
}

// Returns UTF-8 in either case: a codec converts the bytes, and without one they must already be
// valid UTF-8. Bad bytes are an error and are not replaced.
FbResult<std::string> decode_column_text(const Charset& charset, ByteView bytes) {
  if (charset.codec) {
    auto t = charset.codec->decode(as_text(bytes));
    if (!t) return fb_other("Found column with an invalid " + charset.codec->name() + " string: " + t.error());
    return std::move(*t);
  }
  if (!is_valid_utf8(bytes)) return fb_other("Found column with an invalid UTF-8 string: " + utf8_error_text(bytes));
  return std::string(as_text(bytes));
}

FbResult<ParamMessage> build_param_message(WireClient& client, uint32_t transaction,
                                           std::vector<FbValue>& params) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  WireConnection& conn = **c;
  const bool v13 = conn.version() == ProtocolVersion::V13;
  ParamMessage m;
  m.blr.reserve(256);
  m.data.reserve(256);
  const size_t fields = params.size() * 2;
  // Each parameter takes two fields, a value and a null marker, so three parameters give a count
  // of 6, written low byte first as 6, 0.
  m.blr = {5, 2, 4, 0, uint8_t(fields), uint8_t(fields >> 8)};
  if (v13) {
    // V13 puts the null flags ahead of all values, one bit per parameter in words of 32, low byte
    // first. If only the parameter at index 33 of 34 is null, the second word is 2 and its bytes
    // are 02 00 00 00.
    for (size_t g = 0; g < params.size(); g += 32) {
      uint32_t word = 0;
      for (size_t k = 0; k < 32 && g + k < params.size(); ++k)
        if (std::holds_alternative<FbNull>(params[g + k])) word |= 1u << k;
      for (int k = 0; k < 4; ++k) m.data.push_back(uint8_t(word >> (8 * k)));
    }
  }
  // The blob is created and filled at once, in the transaction the statement will run in; only its
  // id goes into the message.
  auto blob = [&](ByteView b) -> FbResult<void> {
    auto id = write_blob(client, transaction, b);
    if (!id) return fb_fail(id.error());
    m.blr.push_back(9);
    m.blr.push_back(0);
    put_be64(m.data, *id);
    return {};
  };
  for (FbValue& v : params) {
    bool is_null = false;
    if (auto* s = std::get_if<std::string>(&v)) {
      std::string encoded;
      ByteView bytes = as_bytes(*s);
      if (conn.charset.codec) {
        auto e = conn.charset.codec->encode(*s);
        if (!e) return fb_other("Found param with an invalid " + conn.charset.codec->name() + " string: " + e.error());
        encoded = std::move(*e);
        bytes = as_bytes(encoded);
      }
      // Each value before this one occupies a multiple of four bytes, so padding the total pads
      // this text: five bytes are followed by three zeros. The length in blr stays 5.
      if (bytes.size() <= kSegment) {
        m.blr.push_back(14);
        m.blr.push_back(uint8_t(bytes.size()));
        m.blr.push_back(uint8_t(bytes.size() >> 8));
        m.data.insert(m.data.end(), bytes.begin(), bytes.end());
        while (m.data.size() % 4) m.data.push_back(0);
      } else if (auto r = blob(bytes); !r) {
        return fb_fail(r.error());
      }
    } else if (auto* i = std::get_if<int64_t>(&v)) {
      m.blr.insert(m.blr.end(), {16, 0});
      put_be64(m.data, uint64_t(*i));
    } else if (auto* w = std::get_if<__int128>(&v)) {
      m.blr.insert(m.blr.end(), {26, 0});
      unsigned __int128 u = static_cast<unsigned __int128>(*w);
      // The high half goes first, so the 16 bytes form one big-endian number; the sign is kept in
      // two's complement.
      put_be64(m.data, uint64_t(u >> 64));
      put_be64(m.data, uint64_t(u));
    } else if (auto* d = std::get_if<double>(&v)) {
      m.blr.push_back(27);
      put_be64(m.data, std::bit_cast<uint64_t>(*d));
    } else if (auto* t = std::get_if<FbTimestamp>(&v)) {
      m.blr.push_back(35);
      put_be32(m.data, uint32_t(encode_isc_date(t->date)));
      put_be32(m.data, encode_isc_time(t->time_of_day));
    } else if (auto* b = std::get_if<FbBinary>(&v)) {
      if (auto r = blob(ByteView(*b)); !r) return fb_fail(r.error());
    } else if (auto* f = std::get_if<bool>(&v)) {
      m.blr.push_back(23);
      m.data.insert(m.data.end(), {uint8_t(*f ? 1 : 0), 0, 0, 0});
    } else {
      // A null is described as text of length zero and so adds no value bytes; the flag alone
      // tells it from an empty string.
      is_null = true;
      m.blr.insert(m.blr.end(), {14, 0, 0});
    }
    // Before V13 the marker follows each value in the data. The description below lists the marker
    // field for every version, V13 included.
    if (!v13) put_be32(m.data, is_null ? 0xFFFFFFFFu : 0u);
    m.blr.insert(m.blr.end(), {7, 0});
  }
  m.blr.insert(m.blr.end(), {255, 76});
  return m;
}

// The count is checked before anything is sent or changed. After that the old rows are gone even
// if building the message fails, for example on text the charset cannot encode. The returned
// connection pointer refers into CLIENT.
FbResult<ExecuteStart> start_execute(WireClient& client, uint32_t transaction, PreparedStatement& st,
                                     std::vector<FbValue>& params, bool end_of_cursor) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  if (params.size() != st.param_count)
    return fb_other("Tried to execute a statement that has " + std::to_string(st.param_count) +
                    " parameters while providing " + std::to_string(params.size()));
  st.rows.clear();
  st.end_of_cursor = end_of_cursor;
  auto msg = build_param_message(client, transaction, params);
  if (!msg) return fb_fail(msg.error());
  return ExecuteStart{*c, std::move(*msg)};
}

// For statements run without fetching rows: the cursor state is reset and the affected-row count
// is the result.
FbResult<uint64_t> execute_statement(WireClient& client, uint32_t transaction, PreparedStatement& st,
                                     std::vector<FbValue> params) {
  auto start = start_execute(client, transaction, st, params, /*end_of_cursor=*/false);
  if (!start) return fb_fail(start.error());
  WireConnection& conn = *start->conn;
  const ParamMessage& msg = start->msg;
  XdrWriter w(32 + msg.blr.size() + msg.data.size());
  w.u32(op::Execute).u32(st.handle).u32(transaction).opaque(ByteView(msg.blr)).u32(0).u32(1)
      .raw(ByteView(msg.data));
  if (auto r = request(conn, w); !r) return fb_fail(r.error());
  return read_affected_rows(conn, st);
}

// The count is not part of the execute response, so it is asked for separately, while the
// statement handle still refers to the run just made.
FbResult<uint64_t> read_affected_rows(WireConnection& conn, const PreparedStatement& st) {
  const uint8_t records[] = {23};
  if (auto s = conn.send(build_info_sql(st.handle, ByteView(records, 1))); !s) return fb_fail(s.error());
  auto info = conn.read_response();
  if (!info) return fb_fail(info.error());
  return parse_affected_rows(info->data);
}

// Sends transaction 0, an empty description and a message count of 0, where execute_statement()
// sends 1. The handle in the response is the result.
FbResult<uint32_t> execute_start_transaction(WireClient& client, const PreparedStatement& st) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  Bytes no_params;
  XdrWriter w(32);
  w.u32(op::Execute).u32(st.handle).u32(0).opaque(ByteView(no_params)).u32(0).u32(0);
  auto r = request(**c, w);
  if (!r) return fb_fail(r.error());
  return r->handle;
}

}  // namespace dv::firebird_wire

/*
 * Asks the server for result rows in batches, decodes each row message into typed columns, and
 * queues the rows on the prepared statement. Decoding works on one reply at a time and only notes
 * blob ids; the blob contents are requested once the reply, or the whole batch, has been read. The
 * statement's rows and end_of_cursor are the state shared by both entry points: execute_returning
 * fills them from a single output message, and fetch_row_batch drains the queue before it asks for
 * more. Bad text and bad dates are held back until reading is done, so that the stream stays in
 * step.
 */
#include "firebird_wire/fetch.h"

#include <bit>
#include <cstdlib>

#include "firebird_wire/status.h"
#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

namespace {

constexpr uint32_t kDefaultBatch = 200;
// Bounds one fetch_row_batch call: the 1001st empty batch without an end of cursor is an error,
// not another round trip.
constexpr unsigned kMaxEmptyBatches = 1000;

// A blob column met while decoding. Its contents need requests of their own, which have to wait
// until the reply being read is finished; column is the index into the row where the contents go.
struct PendingBlob {
  size_t column;
  uint64_t id;
  int16_t sub_type;
};

struct DecodedRow {
  FbRow row;
  std::vector<PendingBlob> blobs;
};

// What one reply packet yields. A row and a decode_error can both be set: the error is the first
// bad column's, and that column stays null in the row.
struct BatchPacket {
  FetchStatus status = FetchStatus::NoRows;
  uint32_t status_word = 0;
  std::optional<DecodedRow> row;
  std::optional<FirebirdError> decode_error;  // row read whole but its text was bad
};

// The low bit of an SQL type is its nullable flag, so 449 and 448 are the same base type.
uint32_t base_type(const SqlVarDesc& d) { return uint32_t(d.type & ~1); }

FbColumn null_column(const SqlVarDesc& d) { return {FbNull{}, d.alias, base_type(d), d.scale}; }

// Days 0001-01-01 to 9999-12-31: nothing else can come from a correct server.
bool valid_isc_date(int32_t date, std::optional<FirebirdError>& err) {
  if (date >= -678575 && date <= 2973483) return true;
  // Only the first error of a row is kept, as in the time check and the text decoding.
  if (!err) err = FirebirdError::other("Invalid date received from server: " + std::to_string(date));
  return false;
}

bool valid_isc_time(uint32_t time, std::optional<FirebirdError>& err) {
  // Times count ten-thousandths of a second: 24 * 3600 * 10000 = 864000000, so the last value
  // accepted is 23:59:59.9999.
  if (time < 864'000'000u) return true;
  if (!err) err = FirebirdError::other("Invalid time of day received from server: " + std::to_string(time));
  return false;
}

// Decodes one column value; text decoding errors are reported, framing
// errors thrown.
void decode_value(XdrReader& r, const SqlVarDesc& d, const Charset& cs, DecodedRow& out,
                  std::optional<FirebirdError>& err, size_t index) {
  const uint32_t t = base_type(d);
  FbColumn col{FbNull{}, d.alias, t, d.scale};
  switch (t) {
    case 448: {
      ByteView b = r.opaque();
      // The text's bytes are already consumed here, so a decoding failure leaves the reader at the
      // next column and the rest of the row can still be read.
      auto text = decode_column_text(cs, b);
      if (text) col.value = std::move(*text);
      else if (!err) err = text.error();
      break;
    }
    case 480: col.value = std::bit_cast<double>(r.u64()); break;
    case 510: {
      int32_t date = int32_t(r.u32());
      // Both words are read before either is checked; stopping at a bad date would leave the time
      // to be taken for the next column.
      uint32_t time = r.u32();
      if (valid_isc_date(date, err) && valid_isc_time(time, err))
        col.value = FbTimestamp{decode_isc_date(date), decode_isc_time(time)};
      break;
    }
    case 560: {
      uint32_t time = r.u32();
      if (valid_isc_time(time, err)) col.value = FbTimestamp{.time_of_day = decode_isc_time(time)};
      break;
    }
    case 570: {
      int32_t date = int32_t(r.u32());
      if (valid_isc_date(date, err)) col.value = FbTimestamp{.date = decode_isc_date(date)};
      break;
    }
    case 520: {
      uint64_t id = r.u64();
      // The empty binary set below holds the column's place until read_blobs overwrites it.
      out.blobs.push_back({index, id, d.sub_type});
      col.value = FbBinary{};
      break;
    }
    case 580: {
      const auto v = int64_t(r.u64());
      if (d.scale != 0) col.value = decimal_text(v, d.scale);
      else col.value = v;
      break;
    }
    case 32752: {
      // The high half comes first. Joined as unsigned and then cast, hi with all bits set and lo =
      // 2^64 - 2 give -2.
      uint64_t hi = r.u64(), lo = r.u64();
      const auto v = static_cast<__int128>((static_cast<unsigned __int128>(hi) << 64) | lo);
      if (d.scale != 0) col.value = decimal_text(v, d.scale);
      else col.value = v;
      break;
    }
    case 32764: {
      // A boolean takes four bytes on the wire, and only the first carries the value.
      ByteView b = r.take(4);
      col.value = b[0] == 1;
      break;
    }
    default: throw_other("Conversion from sql type " + std::to_string(t) + " not implemented");
  }
  // Pushed even when the value was rejected, so a column's place in the row equals its index in
  // the statement, which read_blobs relies on.
  out.row.push_back(std::move(col));
}

// Has to consume exactly as many bytes per type as decode_value, or the null indicator is read
// from the wrong place. The default of 8 covers doubles, timestamps, blob ids and 64-bit integers.
void skip_value(XdrReader& r, const SqlVarDesc& d) {
  switch (base_type(d)) {
    case 448: r.opaque(); break;
    case 32752: r.skip(16); break;
    case 32764:
    case 560:
    case 570: r.skip(4); break;
    default: r.skip(8); break;
  }
}

void decode_row(XdrReader& r, const PreparedStatement& st, ProtocolVersion v, const Charset& cs,
                BatchPacket& p) {
  DecodedRow out;
  out.row.reserve(st.columns.size());
  const size_t n = st.columns.size();
  // From this version on a null bitmap leads the row and null columns send no value; otherwise
  // each value is sent, followed by its indicator.
  if (v == ProtocolVersion::V13) {
    const size_t bitmap = (n + 7) / 8;
    ByteView bits = r.take(bitmap);
    // Pads the bitmap to four bytes: 10 columns need 2 bytes and skip 2, while 32 columns need 4
    // and skip none, thanks to the outer remainder.
    r.skip((4 - bitmap % 4) % 4);
    for (size_t i = 0; i < n; ++i) {
      // The lowest bit of each byte comes first: column 9 is bit 1 of byte 1.
      if (bits[i / 8] >> (i % 8) & 1) out.row.push_back(null_column(st.columns[i]));
      else decode_value(r, st.columns[i], cs, out, p.decode_error, i);
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      // The indicator follows the value: look ahead past the value first.
      XdrReader probe = r;
      skip_value(probe, st.columns[i]);
      uint32_t indicator = probe.u32();
      if (indicator != 0) {
        // Jumps past value and indicator together. The filler sent for a null is never decoded, so
        // it cannot raise a date or text error.
        r = probe;
        out.row.push_back(null_column(st.columns[i]));
        continue;
      }
      decode_value(r, st.columns[i], cs, out, p.decode_error, i);
      // Consumes the indicator that the probe already found to be zero.
      r.u32();
    }
  }
  p.row = std::move(out);
}

// The row's blobs, read in place of their ids.
FbResult<void> read_blobs(WireClient& client, uint32_t transaction, const Charset& cs, DecodedRow& r) {
  // Sends requests on the same connection, so callers first read the current reply or batch to its
  // end.
  for (const PendingBlob& b : r.blobs) {
    auto data = read_blob(client, transaction, b.id);
    if (!data) return fb_fail(data.error());
    // Sub type 1 is text and goes through the column charset; other blobs stay binary.
    if (b.sub_type == 1) {
      auto text = decode_column_text(cs, ByteView(*data));
      if (!text) return fb_fail(text.error());
      r.row[b.column].value = std::move(*text);
    } else {
      r.row[b.column].value = std::move(*data);
    }
  }
  return {};
}

}  // namespace

FbResult<uint64_t> execute_returning(WireClient& client, uint32_t transaction, PreparedStatement& st,
                                     std::vector<FbValue> params) {
  // With the cursor marked as ended, fetch_row_batch hands over the queued row and then reports
  // the end without sending an op_fetch.
  auto start = start_execute(client, transaction, st, params, /*end_of_cursor=*/true);
  if (!start) return fb_fail(start.error());
  WireConnection& conn = *start->conn;
  const ParamMessage& msg = start->msg;
  XdrWriter w(48 + msg.blr.size() + msg.data.size() + st.row_blr.size());
  w.u32(op::Execute2).u32(st.handle).u32(transaction).opaque(ByteView(msg.blr)).u32(0).u32(1)
      .raw(ByteView(msg.data)).opaque(ByteView(st.row_blr)).u32(0);
  if (auto s = conn.send(w); !s) return fb_fail(s.error());
  // op_sql_response with the row (none when nothing matched), then the
  // statement's op_response; a failure is that op_response alone.
  auto packet = conn.read_reply<BatchPacket>([&](XdrReader& r) -> FbResult<BatchPacket> {
    BatchPacket p;
    const uint32_t code = conn.read_reply_op(r);
    if (code == op::Response) {
      auto resp = decode_status_errors(r);
      if (!resp) throw WireFault{std::move(resp).error()};
      throw_other("op_execute2 answered without its output message");
    }
    if (code != op::SqlResponse) throw_other("unexpected op_code in execute2 (op " + std::to_string(code) + ")");
    // The count is zero when no row came back, and then no row data follows.
    if (r.u32() != 0) decode_row(r, st, conn.version(), conn.charset, p);
    return p;
  });
  if (!packet) return fb_fail(packet.error());
  // Read before a decode_error is reported; otherwise this closing reply would be taken for the
  // answer to the next request.
  if (auto done = conn.read_response(); !done) return fb_fail(done.error());
  if (packet->decode_error) return fb_fail(std::move(*packet->decode_error));
  if (packet->row) {
    if (auto filled = read_blobs(client, transaction, conn.charset, *packet->row); !filled) return fb_fail(filled.error());
    st.rows.push_back(std::move(packet->row->row));
  }
  return read_affected_rows(conn, st);
}

uint32_t parse_fetch_batch(const char* text) {
  if (!text) return kDefaultBatch;
  std::string_view s(text);
  // One sign only: "+50" gives 50, but "++50" fails the digit check and gives 200.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return kDefaultBatch;
  uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return kDefaultBatch;
    v = v * 10 + uint64_t(ch - '0');
    // Checked after each digit, so v cannot overflow 64 bits: 4294967295 is accepted, 4294967296
    // gives the default.
    if (v > 0xFFFFFFFFull) return kDefaultBatch;
  }
  return v == 0 ? kDefaultBatch : uint32_t(v);
}

uint32_t fetch_batch_size() {
  const char* v = std::getenv("FB_FETCH_BATCH");
  if (v && !is_valid_utf8(as_bytes(v))) return kDefaultBatch;
  return parse_fetch_batch(v);
}

FbResult<std::optional<FbRow>> fetch_row_batch(WireClient& client, uint32_t transaction, PreparedStatement& st) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  WireConnection& conn = **c;
  unsigned empty_batches = 0;
  for (;;) {
    // Queued rows go out first, without network traffic. A freshly read batch also comes back
    // through here on the next turn of the loop.
    if (!st.rows.empty()) {
      FbRow row = std::move(st.rows.front());
      st.rows.pop_front();
      return std::optional<FbRow>(std::move(row));
    }
    if (st.end_of_cursor) return std::optional<FbRow>();
    // Read when a batch is asked for, not at every row handed over.
    const uint32_t batch = fetch_batch_size();

    XdrWriter w(32 + st.row_blr.size());
    w.u32(op::Fetch).u32(st.handle).opaque(ByteView(st.row_blr)).u32(0).u32(batch);
    if (auto s = conn.send(w); !s) return fb_fail(s.error());

    std::vector<DecodedRow> rows;
    // The cap keeps a huge FB_FETCH_BATCH from reserving memory for rows that may never come.
    rows.reserve(std::min<uint32_t>(batch, 4096));
    std::optional<FirebirdError> decode_error;
    // A deferred reply's error met before the first packet is reported once
    // the batch has been read, like a bad text.
    std::optional<FirebirdError> deferred_error;
    bool end = false;
    for (;;) {
      auto packet = conn.read_reply<BatchPacket>(
          [&](XdrReader& r) -> FbResult<BatchPacket> {
            BatchPacket p;
            p.status = conn.read_fetch_status(r);
            if (p.status == FetchStatus::RowsFollow) {
              p.status_word = r.u32();
              r.u32();  // count
              decode_row(r, st, conn.version(), conn.charset, p);
            }
            return p;
          },
          /*keep_deferred=*/true);
      // Taken before the packet is checked, because an earlier request's error takes precedence
      // over a failure of this packet.
      if (auto d = conn.take_deferred_error(); d && !deferred_error) deferred_error = std::move(d);
      if (!packet) return fb_fail(deferred_error ? std::move(*deferred_error) : packet.error());
      if (packet->status != FetchStatus::RowsFollow) {
        // NoRows ends only this batch; the cursor stays open and the outer loop fetches again.
        end = packet->status == FetchStatus::EndOfCursor;
        break;
      }
      if (packet->decode_error && !decode_error) decode_error = std::move(packet->decode_error);
      rows.push_back(std::move(*packet->row));
      if (rows.size() > batch) {
        // The rest of the batch is of unknown length: the stream is out of step.
        conn.mark_broken();
        return fb_other("server sent more rows than requested in op_fetch");
      }
    }
    // The batch was read to its end, so the stream stays in step.
    if (deferred_error) return fb_fail(std::move(*deferred_error));
    if (decode_error) return fb_fail(std::move(*decode_error));

    for (auto& r : rows) {
      if (auto filled = read_blobs(client, transaction, conn.charset, r); !filled) {
        // Rows before the failing one are already queued. Noting the end here keeps a later call
        // from fetching past it once they are handed out.
        st.end_of_cursor = end;
        return fb_fail(filled.error());
      }
      st.rows.push_back(std::move(r.row));
    }
    if (end) st.end_of_cursor = true;
    if (rows.empty() && !end) {
      if (++empty_batches > kMaxEmptyBatches) return fb_other("fetch: too many empty batches without end of cursor");
    }
  }
}

}  // namespace dv::firebird_wire

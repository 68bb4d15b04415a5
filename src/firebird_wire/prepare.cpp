/*
 * Prepares SQL text on the server and works out the form in which its rows will be sent.
 * prepare_statement allocates and prepares in one send, parses the described columns, and asks for
 * more while the description is truncated. The column types are then reduced to a smaller set by
 * coerce_output_columns, and build_row_blr writes the row format from the result, so these two
 * have to run in that order. Parsing faults are thrown inside and leave parse_prepare_info as
 * error results. Once a handle exists, a failure also drops the statement.
 */
#include "firebird_wire/prepare.h"

#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

namespace {

constexpr const char* kBadXsqlda = "Invalid Xsqlda received from server";
constexpr uint32_t kInfoBufferSize = 1024;

// Little-endian reader over an information buffer.
struct InfoReader {
  ByteView b;
  size_t at = 0;
  // Cannot wrap below zero, because the readers check the remaining bytes before they advance at.
  size_t left() const { return b.size() - at; }
  uint8_t byte() {
    if (left() < 1) throw_missing();
    return b[at++];
  }
  void skip(size_t n) {
    if (left() < n) throw_missing();
    at += n;
  }
  uint16_t le16() {
    if (left() < 2) throw_missing();
    uint16_t v = load_le16(b.data() + at);
    at += 2;
    return v;
  }
  uint32_t le32() {
    if (left() < 4) throw_missing();
    uint32_t v = load_le32(b.data() + at);
    at += 4;
    return v;
  }
};

// Returns true when the column list ended truncated.
bool parse_column_items(InfoReader& r, std::vector<SqlVarDesc>& columns) {
  // An empty remainder counts as a complete list, as for a statement without output columns.
  if (r.left() == 0) return false;
  size_t index = 0;
  // Attributes apply to the column last announced by item 9; one that refers to a column not yet
  // added is rejected.
  auto entry = [&]() -> SqlVarDesc& {
    if (index >= columns.size()) throw_other(kBadXsqlda);
    return columns[index];
  };
  for (;;) {
    uint8_t item = r.byte();
    switch (item) {
      // 1 ends the whole list, 2 says that the buffer ran out, and 8 closes one column's
      // description.
      case 1: return false;
      case 2: return true;
      case 8: break;
      case 9: {
        // Skips the two-byte length; the value is read as four bytes.
        r.skip(2);
        uint32_t seq = r.le32();
        if (seq == 0) throw_other(kBadXsqlda);
        // Sequence numbers start at 1. With 2 columns held, number 3 appends one; number 5 also
        // appends only one, so its first attribute fails in entry().
        index = seq - 1;
        if (index >= columns.size()) columns.emplace_back();
        break;
      }
      case 11: case 12: case 13: case 14: case 15: {
        r.skip(2);
        uint32_t v = r.le32();
        SqlVarDesc& d = entry();
        // Keeps the low 16 bits as a signed value: 0xFFFFFFFE becomes a scale of -2.
        int16_t low = int16_t(uint16_t(v & 0xFFFF));
        if (item == 11) d.type = low;
        else if (item == 12) d.sub_type = low;
        else if (item == 13) d.scale = low;
        else if (item == 14) d.length = low;
        else d.nullable = v != 0;
        break;
      }
      case 16: case 17: case 18: case 19: {
        size_t len = r.le16();
        if (r.left() < len) throw_missing();
        ByteView text = r.b.subspan(r.at, len);
        r.at += len;
        // A name that is not valid UTF-8 becomes empty instead of failing the whole prepare.
        std::string s = is_valid_utf8(text) ? std::string(as_text(text)) : std::string();
        SqlVarDesc& d = entry();
        if (item == 16) d.field = std::move(s);
        else if (item == 17) d.relation = std::move(s);
        else if (item == 18) d.owner = std::move(s);
        else d.alias = std::make_shared<const std::string>(std::move(s));
        break;
      }
      default: throw_other("Invalid item received in the xsqlda: " + std::to_string(item));
    }
  }
}

// Outcomes of the two requests sent together, kept as separate values so that a failed allocation
// does not stop the second reply from being read.
struct PrepareReplies {
  FbResult<WireResponse> allocate = WireResponse{};
  FbResult<Bytes> info = Bytes{};
};

FirebirdError to_error(WireFault& f) { return std::move(f.error); }

}  // namespace

// Appends to columns, so a continued description is parsed by calling it again with the same
// vector. On failure, columns may already hold part of the new ones.
FbResult<PrepareInfo> parse_prepare_info(ByteView info, std::vector<SqlVarDesc>& columns) {
  try {
    InfoReader r{info};
    PrepareInfo out;
    if (info.size() < 3 || info[0] != 21 || info[1] != 4 || info[2] != 0) return fb_other(kBadXsqlda);
    if (info.size() < 7) return fb_other(kMissingBytes);
    uint8_t type = info[3];
    // Bytes 0 to 2 are the item and its length, and 3 to 6 the statement type, of which only the
    // low byte is used.
    r.at = 7;
    // Checked before the cast, so kind never holds a value outside 1 to 14.
    if (type < 1 || type > 14)
      return fb_other("No discriminant in enum `StatementKind` matches the value `" + std::to_string(type) + "`");
    out.kind = StatementKind(type);
    if (r.left() < 8 || info[r.at] != 5 || info[r.at + 1] != 7) return fb_other(kBadXsqlda);
    // Passes two item bytes and a two-byte length, leaving the reader on the four-byte count.
    r.skip(4);
    out.param_count = r.le32();
    while (r.left() > 0 && info[r.at] == 8) ++r.at;
    if (r.left() == 0) return fb_other(kBadXsqlda);
    if (r.left() < 8 || info[r.at] != 4 || info[r.at + 1] != 7) return fb_other(kBadXsqlda);
    r.skip(4);
    uint32_t count = r.le32();
    // Refused before the reserve below, so a bad count cannot cause a huge allocation.
    if (count > 1024) return fb_other(kBadXsqlda);
    if (columns.empty()) columns.reserve(count);
    out.truncated = parse_column_items(r, columns);
    return out;
  } catch (WireFault& f) {
    return fb_fail(to_error(f));
  }
}

// Rewrites the described types to the ones the row decoder reads. Each gets 1 added, marking it
// nullable, whatever the server described.
FbResult<void> coerce_output_columns(std::vector<SqlVarDesc>& columns) {
  for (SqlVarDesc& c : columns) {
    const int16_t t = int16_t(c.type & ~1);
    switch (t) {
      case sql_type::Varying:
      // Fixed-length text is requested as varying text with its length unchanged, so both arrive
      // with their own length in front.
      case sql_type::Text: c.type = sql_type::Varying + 1; break;
      case sql_type::Double:
      case sql_type::Float: c.type = sql_type::Double + 1; c.length = 8; break;
      case sql_type::Long:
      case sql_type::Short:
      case sql_type::Int64:
        // A scaled column keeps its scale: the value comes as the exact
        // unscaled integer, never through a double.
        c.type = sql_type::Int64 + 1;
        c.length = 8;
        break;
      case sql_type::Timestamp: c.type = sql_type::Timestamp + 1; c.length = 8; break;
      // A TIME made a TIMESTAMP gets today's date from the server: each
      // comes in its own form.
      case sql_type::Time: c.type = sql_type::Time + 1; c.length = 4; break;
      case sql_type::Date: c.type = sql_type::Date + 1; c.length = 4; break;
      case sql_type::Blob:
        // Only the blob sub types below 2 are accepted; the others fail the prepare.
        if (c.sub_type >= 2) return fb_other("Unsupported column type (" + std::to_string(t) + ")");
        c.type = sql_type::Blob + 1;
        break;
      case sql_type::Int128:
        c.type = sql_type::Int128 + 1;
        c.length = 16;
        break;
      case sql_type::Boolean: c.type = sql_type::Boolean + 1; break;
      default: return fb_other("Unsupported column type (" + std::to_string(t) + ")");
    }
  }
  return {};
}

// Expects types already coerced: a plain CHAR, FLOAT or INTEGER column would end in the default
// error.
FbResult<Bytes> build_row_blr(const std::vector<SqlVarDesc>& columns) {
  Bytes b{5, 2, 4, 0};
  // Each column counts twice, once for the value and once for its null indicator: 3 columns give
  // 6, written low byte first as 6, 0.
  const size_t fields = columns.size() * 2;
  b.push_back(uint8_t(fields));
  b.push_back(uint8_t(fields >> 8));
  for (const SqlVarDesc& c : columns) {
    const int16_t t = int16_t(c.type & ~1);
    switch (t) {
      case sql_type::Varying:
        b.push_back(37);
        // Low byte first: a length of 300 is written as 44, 1.
        b.push_back(uint8_t(uint16_t(c.length)));
        b.push_back(uint8_t(uint16_t(c.length) >> 8));
        break;
      case sql_type::Double: b.push_back(27); break;
      case sql_type::Timestamp: b.push_back(35); break;
      case sql_type::Blob: b.push_back(9); b.push_back(uint8_t(c.sub_type)); break;
      // The scale goes out as one two's complement byte, so -2 becomes 254.
      case sql_type::Int64: b.push_back(16); b.push_back(uint8_t(c.scale)); break;
      case sql_type::Time: b.push_back(13); break;
      case sql_type::Date: b.push_back(12); break;
      case sql_type::Int128: b.push_back(26); b.push_back(uint8_t(c.scale)); break;
      case sql_type::Boolean: b.push_back(23); break;
      default: return fb_other("Conversion from sql type " + std::to_string(t) + " not implemented");
    }
    // Describes the null indicator that belongs to the value just written; it is the second of the
    // two fields counted above.
    b.push_back(7);
    b.push_back(0);
  }
  b.push_back(255);
  b.push_back(76);
  return b;
}

Bytes build_info_sql(uint32_t statement, ByteView items) {
  XdrWriter w(32 + items.size());
  w.u32(op::InfoSql).u32(statement).u32(0).opaque(items).u32(kInfoBufferSize);
  return w.take();
}

FbResult<void> free_statement(WireClient& client, uint32_t statement, FreeOption option) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  WireConnection& conn = **c;
  XdrWriter w(12);
  w.u32(op::FreeStatement).u32(statement).u32(uint32_t(option));
  if (auto s = conn.send(w); !s) return s;
  // The reply is not awaited here, only counted, so that a later read can consume it. Counted
  // after the send has succeeded, since a failed send brings no reply to wait for.
  ++conn.deferred_replies;
  return {};
}

FbResult<PreparedStatement> prepare_statement(WireClient& client, uint32_t transaction, std::string_view sql) {
  auto c = client.connected();
  if (!c) return fb_fail(c.error());
  WireConnection& conn = **c;

  // Converted before anything is sent, so a text the set cannot hold leaves
  // no allocation reply behind on the wire.
  std::string converted;
  if (conn.charset.codec) {
    auto enc = conn.charset.codec->encode(sql);
    if (!enc) return fb_other("Found param with an invalid " + conn.charset.codec->name() + " string: " + enc.error());
    converted = std::move(*enc);
    sql = converted;
  }

  XdrWriter w(64 + sql.size());
  w.u32(op::AllocateStatement).u32(client.database_handle);
  // The new handle is not known yet, so 0xFFFFFFFF refers to the statement allocated just before
  // in the same send. This saves a round trip.
  w.u32(op::PrepareStatement).u32(transaction).u32(0xFFFFFFFF).u32(client.dialect).opaque(sql)
      .opaque(ByteView(kDescribeItems, sizeof kDescribeItems)).u32(kInfoBufferSize);
  if (auto s = conn.send(w); !s) return fb_fail(s.error());

  // Both replies are always read, so a failed allocation does not leave the
  // prepare's reply for the next request.
  auto replies = conn.read_reply<PrepareReplies>(
      [&](XdrReader& r) -> FbResult<PrepareReplies> {
        PrepareReplies out;
        uint32_t code = conn.read_reply_op(r);
        if (code != op::Response) throw_fault(connection_rejected(code));
        out.allocate = decode_status_errors(r);
        // The second reply's op code is taken straight from the reader, so op_dummy packets in
        // front of it are skipped here.
        do code = r.u32();
        while (code == op::Dummy);
        if (code != op::Response) throw_fault(connection_rejected(code));
        auto info = decode_status_errors(r);
        // Copied into owned bytes, because the description is parsed after the reply reader has
        // finished.
        if (info) out.info = Bytes(info->data.begin(), info->data.end());
        else out.info = fb_fail(info.error());
        // Read as values, not failures: an end of the attachment is noted here.
        if ((!out.allocate && out.allocate.error().ends_attachment) || (!info && info.error().ends_attachment))
          conn.mark_broken();
        return out;
      },
      /*keep_deferred=*/true);
  auto deferred = conn.take_deferred_error();
  if (!replies) return fb_fail(replies.error());
  // An error from an earlier deferred request is reported in preference to this one. No handle was
  // obtained, so there is nothing to drop.
  if (!replies->allocate) return fb_fail(deferred ? std::move(*deferred) : replies->allocate.error());

  PreparedStatement st;
  st.handle = replies->allocate->handle;
  // A statement that fails to prepare is dropped rather than left on the server.
  auto fail = [&](FirebirdError e) -> FbResult<PreparedStatement> {
    (void)free_statement(client, st.handle, FreeOption::Drop);
    return fb_fail(std::move(e));
  };
  // The allocation succeeded although an earlier request failed, so the new statement is dropped
  // before that error is returned.
  if (deferred) return fail(std::move(*deferred));
  if (!replies->info) return fail(replies->info.error());

  auto info = parse_prepare_info(ByteView(*replies->info), st.columns);
  if (!info) return fail(info.error());
  while (info->truncated) {
    // Tells the server how many columns are already held, low byte first: 300 is sent as 44, 1.
    // The usual describe items follow.
    const size_t start = st.columns.size();
    Bytes items{20, 2, uint8_t(start), uint8_t(start >> 8)};
    items.insert(items.end(), kDescribeItems, kDescribeItems + sizeof kDescribeItems);
    if (auto s = conn.send(build_info_sql(st.handle, ByteView(items))); !s) return fail(s.error());
    auto r = conn.read_response();
    if (!r) return fail(r.error());
    Bytes data(r->data.begin(), r->data.end());
    info = parse_prepare_info(ByteView(data), st.columns);
    if (!info) return fail(info.error());
    // A server that keeps answering "truncated" without new columns would loop for ever.
    if (info->truncated && st.columns.size() <= start) return fail(FirebirdError::other(kBadXsqlda));
  }
  // Taken from the last reply parsed, since each continuation repeats the statement type and
  // parameter count.
  st.kind = info->kind;
  st.param_count = info->param_count;
  if (auto co = coerce_output_columns(st.columns); !co) return fail(co.error());
  auto blr = build_row_blr(st.columns);
  if (!blr) return fail(blr.error());
  st.row_blr = std::move(*blr);
  // The nullable bit is masked off because coercion has set it on the blob columns too.
  for (const SqlVarDesc& d : st.columns) st.has_blob |= (d.type & ~1) == sql_type::Blob;
  return st;
}

}  // namespace dv::firebird_wire

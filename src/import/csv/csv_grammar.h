// The record grammar, over any source of characters: the reader's file and
// the sample that delimiter detection scores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/utf8.h"

namespace dv::import::csv_detail {

inline constexpr std::int32_t kEndOfInput = -1;
inline constexpr std::int32_t kReadFailed = -2;
inline constexpr std::int32_t kNoLookahead = -3;

struct GrammarState {
  std::int32_t lookahead = kNoLookahead;
  bool finished = false;
  // Lines counted from 1, a CR LF as one: the line the next character is
  // on, and the one the last record began on (a quoted field may span lines).
  std::uint64_t line = 1;
  std::uint64_t record_line = 1;
};

// TooLong: the record's text passed the limit it was read with.
enum class RecordStep { Record, NoRecord, Failed, TooLong };

inline void append_char(std::string& s, std::int32_t c) {
  if (c < 0x80) s.push_back(static_cast<char>(c));
  else dv::text::append_utf8(s, static_cast<char32_t>(c));
}

// SRC has std::int32_t take(): a character, kEndOfInput or kReadFailed.
// Blank records (one empty field) that end at a line end are skipped. A
// record stops with TooLong once its fields hold more than MAX_BYTES. With
// PROBE the step only finds out whether a record follows: it answers Record
// as soon as a character or a delimiter shows that one does, and the
// record's rest stays unread.
template <class Src>
RecordStep read_record_from(Src& src, GrammarState& st, std::int32_t delim, std::int32_t quote,
                            std::vector<std::string>& fields, std::size_t max_bytes = SIZE_MAX,
                            bool probe = false) {
  auto next = [&]() -> std::int32_t {
    if (st.lookahead != kNoLookahead) {
      const std::int32_t c = st.lookahead;
      st.lookahead = kNoLookahead;
      return c;
    }
    return src.take();
  };
  if (st.finished) return RecordStep::NoRecord;
  for (;;) {
    fields.clear();
    st.record_line = st.line;
    std::string cur;
    std::size_t held = 0;  // bytes of the fields already closed
    bool in_quotes = false;
    bool started = false;
    const auto append = [&](std::int32_t c) {
      append_char(cur, c);
      return held + cur.size() > max_bytes ? RecordStep::TooLong : probe ? RecordStep::Record : RecordStep::NoRecord;
    };
    for (;;) {
      std::int32_t c = next();
      if (c == kReadFailed) return RecordStep::Failed;
      if (c == kEndOfInput) {
        st.finished = true;
        if (!started && cur.empty() && fields.empty()) return RecordStep::NoRecord;
        fields.push_back(std::move(cur));
        return RecordStep::Record;
      }
      if (in_quotes) {
        if (c != quote) {
          // A line end inside the quotes: a CR LF counts once (the CR is
          // the field's last character then).
          if (c <= '\r') [[unlikely]] {
            if (c == '\r' || (c == '\n' && (cur.empty() || cur.back() != '\r'))) ++st.line;
          }
          if (auto step = append(c); step != RecordStep::NoRecord) return step;
          continue;
        }
        const std::int32_t after = next();
        if (after == kReadFailed) return RecordStep::Failed;
        if (after == quote) {
          if (auto step = append(quote); step != RecordStep::NoRecord) return step;
          continue;
        }
        in_quotes = false;
        st.lookahead = after;
        continue;
      }
      if (c == quote && cur.empty() && !started) {
        in_quotes = true;
        started = true;
        continue;
      }
      if (c == delim) {
        if (probe) return RecordStep::Record;
        held += cur.size();
        fields.push_back(std::move(cur));
        cur.clear();
        started = false;
        continue;
      }
      if (c == '\n' || c == '\r') {
        if (c == '\r') {
          const std::int32_t after = next();
          if (after == kReadFailed) return RecordStep::Failed;
          if (after != '\n') st.lookahead = after;
        }
        ++st.line;
        break;
      }
      if (auto step = append(c); step != RecordStep::NoRecord) return step;
      started = true;
    }
    fields.push_back(std::move(cur));
    if (fields.size() == 1 && fields[0].empty()) continue;
    return RecordStep::Record;
  }
}

}  // namespace dv::import::csv_detail

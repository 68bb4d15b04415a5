/*
 * Turns a JSON text into its compact form in two passes. Reader takes tokens off the text, parse
 * builds a flat node list from them, and write prints that list starting at the root. Nothing is
 * appended to the output until parse has accepted the text to its end, so an error in the last
 * byte still leaves the output as it was. Scalars stay views into the input, which must therefore
 * outlive the nodes.
 */
#include "db/postgres/pg_json_text.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "db/json_out.h"

namespace dv::db::postgres {

namespace {

// The parsed document as a flat list of nodes; containers refer to their
// children by index, so neither reading nor writing recurses (a deeply
// nested value cannot exhaust the stack).
struct Node {
  enum class Kind { Scalar, String, Array, Object };
  Kind kind = Kind::Scalar;
  std::string_view raw;  // Scalar: the token as written
  std::string text;      // String: the decoded text
  // Indexes and not pointers, since the node vector moves its elements as it grows.
  std::vector<std::uint32_t> items;
  std::vector<std::pair<std::string, std::uint32_t>> members;
};

// A cursor over the text. A reading method that returns false may already have consumed part of
// its token, so callers give up on the whole text and do not try another reading.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  void ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  // NUL is returned both at the end and for a real NUL byte, so the end has to be told by at_end,
  // which compares positions.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool at_end() const { return pos_ == s_.size(); }

  // A string token (the opening quote next), decoded.
  bool string(std::string& out) {
    if (!eat('"')) return false;
    for (;;) {
      if (pos_ >= s_.size()) return false;
      const char c = s_[pos_++];
      if (c == '"') return true;
      // JSON allows control characters only as escapes. The cast matters where char is signed:
      // UTF-8 bytes from 0x80 up would be negative and refused here.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      switch (s_[pos_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          // A character above U+FFFF comes as two escapes: D83D then DE00 gives 0x10000 + (0x3D <<
          // 10) + 0x200 = 0x1F600. Half a pair alone, or the halves swapped, fails the text.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          append_utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
  }

  // A number or true, false, null: the token as written.
  bool scalar(std::string_view& out) {
    const std::size_t start = pos_;
    // A word is matched as a prefix: truex gives the token true, and parse then fails on the x.
    for (std::string_view word : {"true", "false", "null"}) {
      if (s_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        out = s_.substr(start, word.size());
        return true;
      }
    }
    eat('-');
    // A leading 0 ends the integer part: for 01 the token is 0, and parse fails on the 1 left
    // over.
    if (eat('0')) {
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    out = s_.substr(start, pos_ - start);
    return true;
  }

 private:
  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }
  bool hex4(std::uint32_t& v) {
    if (pos_ + 4 > s_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  // Six bits go into each trailing byte, the rest into a lead byte that tells the length: 0xE9
  // becomes C3 A9, and 0x1F600 becomes F0 9F 98 80.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

bool read_key(Reader& r, std::string& key) {
  // Reader::string appends, and the key passed in may be the moved-from one of the member before.
  key.clear();
  r.ws();
  if (!r.string(key)) return false;
  r.ws();
  return r.eat(':');
}

// Members in key order; of equal keys the last one written stays.
void order_members(Node& object) {
  auto& m = object.members;
  // The sort must be stable: equal keys keep their written order, so the last written is the last
  // of its run.
  std::stable_sort(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    // An entry goes when the next has the same key: b:1, a:2, b:3 sorts to a:2, b:1, b:3 and ends
    // as a:2, b:3. kept is never ahead of i, so no entry is overwritten unread.
    if (i + 1 < m.size() && m[i + 1].first == m[i].first) continue;
    if (kept != i) m[kept] = std::move(m[i]);
    ++kept;
  }
  m.resize(kept);
}

// The outer loop reads one value a turn, the inner one attaches it. For [[1]] the 1 goes into the
// inner array; its bracket makes that array the value to attach, and the outer bracket then leaves
// the outer array as root.
bool parse(std::string_view text, std::vector<Node>& nodes, std::uint32_t& root) {
  struct Frame {
    std::uint32_t node;
    std::string key;  // of the member being read
  };
  Reader r(text);
  std::vector<Frame> open;
  for (;;) {
    r.ws();
    // The index the next node will have; each branch below adds exactly one node.
    auto v = static_cast<std::uint32_t>(nodes.size());
    const char c = r.peek();
    if (c == '{' || c == '[') {
      r.eat(c);
      const bool object = c == '{';
      nodes.push_back(Node{object ? Node::Kind::Object : Node::Kind::Array, {}, {}, {}, {}});
      r.ws();
      // An empty container is complete at once, so it skips the stack and is attached like a
      // scalar.
      if (!r.eat(object ? '}' : ']')) {
        open.push_back({v, {}});
        if (object && !read_key(r, open.back().key)) return false;
        continue;  // its first element
      }
    } else if (c == '"') {
      Node n{Node::Kind::String, {}, {}, {}, {}};
      if (!r.string(n.text)) return false;
      nodes.push_back(std::move(n));
    } else {
      Node n;
      if (!r.scalar(n.raw)) return false;
      nodes.push_back(std::move(n));
    }
    // v is complete: attach it, and close every container it completes.
    for (;;) {
      if (open.empty()) {
        root = v;
        r.ws();
        return r.at_end();
      }
      // Both references stay valid because this loop adds nothing to nodes or open, and the pop
      // comes last.
      Frame& f = open.back();
      Node& parent = nodes[f.node];
      const bool object = parent.kind == Node::Kind::Object;
      if (object) {
        parent.members.emplace_back(std::move(f.key), v);
      } else {
        parent.items.push_back(v);
      }
      r.ws();
      if (r.eat(',')) {
        if (object && !read_key(r, f.key)) return false;
        break;  // the next element
      }
      if (!r.eat(object ? '}' : ']')) return false;
      if (object) order_members(parent);
      v = f.node;
      open.pop_back();
    }
  }
}

void write(const std::vector<Node>& nodes, std::uint32_t root, std::string& out) {
  std::vector<std::pair<std::uint32_t, std::size_t>> open;  // container, next child
  auto begin = [&](std::uint32_t v) {
    const Node& n = nodes[v];
    switch (n.kind) {
      case Node::Kind::Scalar: out += n.raw; return;
      case Node::Kind::String: json_out::string(out, n.text); return;
      case Node::Kind::Array: out += '['; break;
      case Node::Kind::Object: out += '{'; break;
    }
    open.emplace_back(v, 0);
  };
  begin(root);
  while (!open.empty()) {
    const std::uint32_t v = open.back().first;
    const std::size_t i = open.back().second;
    const Node& n = nodes[v];
    const bool object = n.kind == Node::Kind::Object;
    if (i == (object ? n.members.size() : n.items.size())) {
      out += object ? '}' : ']';
      open.pop_back();
      continue;
    }
    // Advanced before begin, which may push a child container and so change what open.back() is.
    ++open.back().second;
    if (i) out += ',';
    if (object) {
      json_out::string(out, n.members[i].first);
      out += ':';
      begin(n.members[i].second);
    } else {
      begin(n.items[i]);
    }
  }
}

}  // namespace

bool compact_json(std::string_view text, std::string& out) {
  std::vector<Node> nodes;
  std::uint32_t root = 0;
  if (!parse(text, nodes, root)) return false;
  write(nodes, root, out);
  return true;
}

}  // namespace dv::db::postgres

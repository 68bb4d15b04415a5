/*
 * Resolves an encoding label to a shared Encoding object. find_encoding trims and lower-cases the
 * label and searches the sorted label table for a key; by_key then finds that key in kKnown and
 * returns the entry at the same index in all_encodings. The two lists must therefore stay
 * parallel. The objects are built once, on first use, and keep their address, so callers may hold
 * on to the pointers.
 */
#include "core/encoding/encoding.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/encoding/tables/tables.h"
#include "core/text/ascii.h"

namespace dv::encoding {
namespace {

// Names in the table files (lower case) and as the Standard writes them.
struct Known {
  // What by_key compares, exactly and with case, so it must match the names in the label table.
  std::string_view key;
  std::string_view name;
  Family family;
  std::string_view table;  // single-byte table, when it differs from key
};

// Order does not matter for lookup, as by_key scans from the start, but each key must be unique: a
// second entry with the same key would never be found.
constexpr Known kKnown[] = {
    {"utf-8", "UTF-8", Family::Utf8, {}},
    {"ibm866", "IBM866", Family::SingleByte, {}},
    {"iso-8859-2", "ISO-8859-2", Family::SingleByte, {}},
    {"iso-8859-3", "ISO-8859-3", Family::SingleByte, {}},
    {"iso-8859-4", "ISO-8859-4", Family::SingleByte, {}},
    {"iso-8859-5", "ISO-8859-5", Family::SingleByte, {}},
    {"iso-8859-6", "ISO-8859-6", Family::SingleByte, {}},
    {"iso-8859-7", "ISO-8859-7", Family::SingleByte, {}},
    {"iso-8859-8", "ISO-8859-8", Family::SingleByte, {}},
    {"iso-8859-8-i", "ISO-8859-8-I", Family::SingleByte, "iso-8859-8"},
    {"iso-8859-10", "ISO-8859-10", Family::SingleByte, {}},
    {"iso-8859-13", "ISO-8859-13", Family::SingleByte, {}},
    {"iso-8859-14", "ISO-8859-14", Family::SingleByte, {}},
    {"iso-8859-15", "ISO-8859-15", Family::SingleByte, {}},
    {"iso-8859-16", "ISO-8859-16", Family::SingleByte, {}},
    {"koi8-r", "KOI8-R", Family::SingleByte, {}},
    {"koi8-u", "KOI8-U", Family::SingleByte, {}},
    {"macintosh", "macintosh", Family::SingleByte, {}},
    {"windows-874", "windows-874", Family::SingleByte, {}},
    {"windows-1250", "windows-1250", Family::SingleByte, {}},
    {"windows-1251", "windows-1251", Family::SingleByte, {}},
    {"windows-1252", "windows-1252", Family::SingleByte, {}},
    {"windows-1253", "windows-1253", Family::SingleByte, {}},
    {"windows-1254", "windows-1254", Family::SingleByte, {}},
    {"windows-1255", "windows-1255", Family::SingleByte, {}},
    {"windows-1256", "windows-1256", Family::SingleByte, {}},
    {"windows-1257", "windows-1257", Family::SingleByte, {}},
    {"windows-1258", "windows-1258", Family::SingleByte, {}},
    {"x-mac-cyrillic", "x-mac-cyrillic", Family::SingleByte, {}},
    {"gbk", "GBK", Family::Gbk, {}},
    {"gb18030", "gb18030", Family::Gb18030, {}},
    {"big5", "Big5", Family::Big5, {}},
    {"euc-jp", "EUC-JP", Family::EucJp, {}},
    {"iso-2022-jp", "ISO-2022-JP", Family::Iso2022Jp, {}},
    {"shift_jis", "Shift_JIS", Family::ShiftJis, {}},
    {"euc-kr", "EUC-KR", Family::EucKr, {}},
    {"replacement", "replacement", Family::Replacement, {}},
    {"utf-16be", "UTF-16BE", Family::Utf16Be, {}},
    {"utf-16le", "UTF-16LE", Family::Utf16Le, {}},
    {"x-user-defined", "x-user-defined", Family::XUserDefined, {}},
};
constexpr std::size_t kKnownCount = std::size(kKnown);

// Derived from kKnown, so a new encoding needs an entry there, plus its labels in the label table.
const std::array<Encoding, kKnownCount>& all_encodings() {
  static const std::array<Encoding, kKnownCount> list = [] {
    std::array<Encoding, kKnownCount> a{};
    for (std::size_t i = 0; i < kKnownCount; ++i) {
      const Known& k = kKnown[i];
      // The table pointer stays null outside the SingleByte family, so code must check the family
      // before reading high, as encode_text does.
      a[i] = Encoding{k.name, k.family, nullptr};
      if (k.family != Family::SingleByte) continue;
      // ISO-8859-8-I names another entry's table and so shares its characters while keeping its
      // own name.
      const std::string_view table = k.table.empty() ? k.key : k.table;
      // A name missing from the tables is not reported: high stays null.
      for (const auto& t : tables::kSingleByte)
        if (t.name == table) a[i].high = t.high;
    }
    return a;
  }();
  return list;
}

// Null when the key is unknown.
const Encoding* by_key(std::string_view key) {
  for (std::size_t i = 0; i < kKnownCount; ++i)
    if (kKnown[i].key == key) return &all_encodings()[i];
  return nullptr;
}

constexpr bool is_ascii_white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

// Returns null for an unknown label. White space is trimmed at both ends only, so an inner space
// makes the label unknown.
const Encoding* find_encoding(std::string_view label) {
  while (!label.empty() && is_ascii_white(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white(label.back())) label.remove_suffix(1);
  const std::string lowered = dv::text::ascii_lower(label);
  const auto* end = tables::kLabels + tables::kLabelCount;
  // A binary search, which needs kLabels sorted by label in byte order and in lower case.
  const auto* it = std::lower_bound(tables::kLabels, end, std::string_view(lowered),
                                    [](const tables::LabelEntry& e, std::string_view l) { return e.label < l; });
  // lower_bound gives the first label not below the one sought, which may be a different one, so
  // equality is still checked.
  if (it == end || it->label != lowered) return nullptr;
  return by_key(it->name);
}

// These three dereference without a null check, so their keys must stay in kKnown.
const Encoding& utf8_encoding() { return *by_key("utf-8"); }
const Encoding& utf16le_encoding() { return *by_key("utf-16le"); }
const Encoding& utf16be_encoding() { return *by_key("utf-16be"); }

}  // namespace dv::encoding

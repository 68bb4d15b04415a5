/*
 * Turns a type OID into a short name by binary search over a table built at compile time. The
 * types are listed as pairs of an element type and its array type; the list is flattened into one
 * entry per OID and sorted, and the lookup reads only that. A new type needs just its row in the
 * list, as size and order follow from it.
 */
#include "db/postgres/type_names.h"

#include <algorithm>
#include <array>

namespace dv::db::postgres {

namespace {

struct BuiltinType {
  unsigned oid;
  // 0 where no array type is listed, as for VOID; array_name is then left out of the lookup.
  unsigned array_oid;
  std::string_view name;
  std::string_view array_name;
};

// From the server's pg_type.dat; these OIDs never change.
constexpr BuiltinType kTypes[] = {
    {16, 1000, "BOOL", "BOOL[]"},
    {17, 1001, "BYTEA", "BYTEA[]"},
    {18, 1002, "\"CHAR\"", "\"CHAR\"[]"},
    {19, 1003, "NAME", "NAME[]"},
    {20, 1016, "INT8", "INT8[]"},
    {21, 1005, "INT2", "INT2[]"},
    {23, 1007, "INT4", "INT4[]"},
    {25, 1009, "TEXT", "TEXT[]"},
    {26, 1028, "OID", "OID[]"},
    {114, 199, "JSON", "JSON[]"},
    {600, 1017, "POINT", "POINT[]"},
    {601, 1018, "LSEG", "LSEG[]"},
    {602, 1019, "PATH", "PATH[]"},
    {603, 1020, "BOX", "BOX[]"},
    {604, 1027, "POLYGON", "POLYGON[]"},
    {628, 629, "LINE", "LINE[]"},
    {650, 651, "CIDR", "CIDR[]"},
    {700, 1021, "FLOAT4", "FLOAT4[]"},
    {701, 1022, "FLOAT8", "FLOAT8[]"},
    {705, 0, "UNKNOWN", ""},
    {718, 719, "CIRCLE", "CIRCLE[]"},
    {774, 775, "MACADDR8", "MACADDR8[]"},
    {790, 791, "MONEY", "MONEY[]"},
    {829, 1040, "MACADDR", "MACADDR[]"},
    {869, 1041, "INET", "INET[]"},
    {1042, 1014, "CHAR", "CHAR[]"},
    {1043, 1015, "VARCHAR", "VARCHAR[]"},
    {1082, 1182, "DATE", "DATE[]"},
    {1083, 1183, "TIME", "TIME[]"},
    {1114, 1115, "TIMESTAMP", "TIMESTAMP[]"},
    {1184, 1185, "TIMESTAMPTZ", "TIMESTAMPTZ[]"},
    {1186, 1187, "INTERVAL", "INTERVAL[]"},
    {1266, 1270, "TIMETZ", "TIMETZ[]"},
    {1560, 1561, "BIT", "BIT[]"},
    {1562, 1563, "VARBIT", "VARBIT[]"},
    {1700, 1231, "NUMERIC", "NUMERIC[]"},
    {2249, 2287, "RECORD", "RECORD[]"},
    {2278, 0, "VOID", ""},
    {2950, 2951, "UUID", "UUID[]"},
    {3802, 3807, "JSONB", "JSONB[]"},
    {3904, 3905, "INT4RANGE", "INT4RANGE[]"},
    {3906, 3907, "NUMRANGE", "NUMRANGE[]"},
    {3908, 3909, "TSRANGE", "TSRANGE[]"},
    {3910, 3911, "TSTZRANGE", "TSTZRANGE[]"},
    {3912, 3913, "DATERANGE", "DATERANGE[]"},
    {3926, 3927, "INT8RANGE", "INT8RANGE[]"},
    {4072, 4073, "JSONPATH", "JSONPATH[]"},
};

struct Entry {
  unsigned oid;
  std::string_view name;
};

// Must match what the fill of kByOid writes: INT4 counts 2 (23 and 1007), VOID 1. A larger size
// would leave zeroed entries, and OID 0 would find an empty name.
constexpr std::size_t kEntries = [] {
  std::size_t n = 0;
  for (const auto& t : kTypes) n += t.array_oid ? 2 : 1;
  return n;
}();

// Every name by OID, sorted for a binary search.
constexpr std::array<Entry, kEntries> kByOid = [] {
  std::array<Entry, kEntries> out{};
  std::size_t n = 0;
  for (const auto& t : kTypes) {
    out[n++] = {t.oid, t.name};
    if (t.array_oid) out[n++] = {t.array_oid, t.array_name};
  }
  // Array OIDs fall among the element OIDs: JSON[] is 199, before POINT at 600.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.oid < b.oid; });
  return out;
}();

}  // namespace

std::optional<std::string_view> pg_builtin_type_name(unsigned oid) {
  auto it = std::lower_bound(kByOid.begin(), kByOid.end(), oid, [](const Entry& e, unsigned o) { return e.oid < o; });
  // The search stops at the first OID not below the one asked: 22 lands on 23 and gives nothing.
  if (it == kByOid.end() || it->oid != oid) return std::nullopt;
  return it->name;
}

}  // namespace dv::db::postgres

/*
 * Turns the type fields of a stored column into the three forms BakTypeInfo carries: a kind for
 * code to switch on, a SQL Server type name to show, and a MariaDB column type. bak_type_for picks
 * the first two from the type id, then derives the third through mariadb_type_for, which needs
 * nothing but the kind. No state is kept, so equal kinds give the same MariaDB type wherever it is
 * asked for, as when a CREATE TABLE is written.
 */
#include "bak/bak_types.h"

#include <fmt/format.h>

namespace dv::bak {
namespace {

BakTypeKind plain(BakType t) { return BakTypeKind{t}; }
BakTypeKind sized(BakType t, std::uint16_t n) {
  BakTypeKind k{t};
  k.length = n;
  return k;
}

// Zero and lengths above the limit both read as max: with a limit of 8000, 50 gives varchar(50)
// and 65535 gives varchar(max).
std::string var_length_name(const char* base, std::uint16_t n, std::uint16_t max_limit) {
  return n == 0 || n > max_limit ? fmt::format("{}(max)", base) : fmt::format("{}({})", base, n);
}

}  // namespace

BakTypeInfo bak_type_for(std::uint8_t type_id, std::uint16_t stored, std::uint8_t precision, std::uint8_t scale) {
  BakTypeInfo out;
  auto set = [&](BakTypeKind k, std::string name) {
    out.kind = k;
    out.type_name = std::move(name);
  };
  // Stored lengths count bytes and the N types take two bytes a unit, so a stored 100 becomes
  // nvarchar(50). A stored 65535 halves to 32767, still above the 4000 limit, and stays max.
  const auto half = static_cast<std::uint16_t>(stored / 2);
  switch (type_id) {
    case 34: set(plain(BakType::Image), "image"); break;
    case 35: set(plain(BakType::Text), "text"); break;
    case 36: set(plain(BakType::UniqueIdentifier), "uniqueidentifier"); break;
    case 40: set(plain(BakType::Date), "date"); break;
    case 41: set(plain(BakType::Time), "time"); break;
    case 42: set(plain(BakType::DateTime2), "datetime2"); break;
    case 48: set(plain(BakType::TinyInt), "tinyint"); break;
    case 52: set(plain(BakType::SmallInt), "smallint"); break;
    case 56: set(plain(BakType::Int), "int"); break;
    case 58: set(plain(BakType::SmallDateTime), "smalldatetime"); break;
    case 59: set(plain(BakType::Real), "real"); break;
    case 60: set(plain(BakType::Money), "money"); break;
    case 61: set(plain(BakType::DateTime), "datetime"); break;
    case 62: set(plain(BakType::Float), "float"); break;
    case 99: set(plain(BakType::NText), "ntext"); break;
    case 104: set(plain(BakType::Bit), "bit"); break;
    case 106:
    case 108: {
      BakTypeKind k{type_id == 106 ? BakType::Decimal : BakType::Numeric};
      k.precision = precision;
      k.scale = scale;
      set(k, fmt::format("{}({}, {})", type_id == 106 ? "decimal" : "numeric", precision, scale));
      break;
    }
    case 122: set(plain(BakType::SmallMoney), "smallmoney"); break;
    case 127: set(plain(BakType::BigInt), "bigint"); break;
    case 165: set(sized(BakType::VarBinary, stored), var_length_name("varbinary", stored, 8000)); break;
    case 167: set(sized(BakType::VarChar, stored), var_length_name("varchar", stored, 8000)); break;
    case 173: set(sized(BakType::Binary, stored), fmt::format("binary({})", stored)); break;
    case 175: set(sized(BakType::Char, stored), fmt::format("char({})", stored)); break;
    case 231: set(sized(BakType::NVarChar, half), var_length_name("nvarchar", half, 4000)); break;
    case 239: set(sized(BakType::NChar, half), fmt::format("nchar({})", half)); break;
    // Keeping the id in the kind makes two different unknown types compare unequal.
    default: {
      BakTypeKind k{BakType::Unknown};
      k.type_id = type_id;
      set(k, fmt::format("unknown({})", type_id));
    }
  }
  // Has to follow the switch, since it reads the kind chosen there.
  out.mariadb_type = mariadb_type_for(out.kind);
  return out;
}

std::string mariadb_type_for(const BakTypeKind& k) {
  switch (k.type) {
    case BakType::Image: return "LONGBLOB";
    case BakType::Text: return "LONGTEXT";
    case BakType::UniqueIdentifier: return "VARCHAR(36)";
    case BakType::Date: return "DATE";
    case BakType::Time: return "TIME";
    case BakType::DateTime2: return "DATETIME(6)";
    case BakType::TinyInt: return "TINYINT";
    case BakType::SmallInt: return "SMALLINT";
    case BakType::Int: return "INT";
    case BakType::SmallDateTime: return "DATETIME";
    case BakType::Real: return "FLOAT";
    case BakType::Money: return "DECIMAL(19, 4)";
    case BakType::DateTime: return "DATETIME(3)";
    case BakType::Float: return "DOUBLE";
    case BakType::NText: return "LONGTEXT";
    case BakType::Bit: return "TINYINT(1)";
    case BakType::Decimal:
    case BakType::Numeric: return fmt::format("DECIMAL({}, {})", k.precision, k.scale);
    case BakType::SmallMoney: return "DECIMAL(10, 4)";
    case BakType::BigInt: return "BIGINT";
    case BakType::VarBinary:
      return k.length >= 1 && k.length <= 16383 ? fmt::format("VARBINARY({})", k.length) : "LONGBLOB";
    // A utf8mb4 character takes up to four bytes, and 16383 * 4 = 65532 just fits MariaDB's
    // 65535-byte row limit. Zero and longer lengths go to LONGTEXT, which is where a max column
    // with its 65535 or 32767 ends up.
    case BakType::VarChar:
    case BakType::NVarChar:
      return k.length >= 1 && k.length <= 16383 ? fmt::format("VARCHAR({})", k.length) : "LONGTEXT";
    case BakType::Binary: return fmt::format("BINARY({})", k.length);
    case BakType::Char:
    case BakType::NChar: return fmt::format("CHAR({})", k.length);
    case BakType::Unknown: return "TEXT";
  }
  // Reached only when type holds a value outside the enumerators, since each of them returns
  // above.
  return "TEXT";
}

bool is_binary_kind(const BakTypeKind& k) {
  return k.type == BakType::Binary || k.type == BakType::VarBinary || k.type == BakType::Image;
}

}  // namespace dv::bak

/*
 * Writes a column's type kind as JSON: a plain string for a type without parameters, otherwise an
 * object with the type name as its single key.
 */
#include "bak/bak_json.h"

#include <string_view>

namespace dv::bak {
namespace {

// Indexed by the numeric value of BakType, so the order must follow that enum and a new type needs
// its name at the same position.
constexpr std::string_view kNames[] = {
    "BigInt",   "Int",     "SmallInt",  "TinyInt", "Bit",       "Decimal",  "Numeric",
    "Money",    "SmallMoney", "Float",  "Real",    "DateTime",  "SmallDateTime", "Date",
    "Time",     "DateTime2",  "Char",   "VarChar", "Text",      "NChar",    "NVarChar",
    "NText",    "Binary",  "VarBinary", "Image",   "UniqueIdentifier", "Unknown",
};

}  // namespace

dv::json::Json json_write(const BakTypeKind& k) {
  const std::string name(kNames[static_cast<std::size_t>(k.type)]);
  dv::json::Json fields = dv::json::Json::object();
  switch (k.type) {
    case BakType::Decimal:
    case BakType::Numeric:
      fields["precision"] = k.precision;
      fields["scale"] = k.scale;
      break;
    case BakType::Char:
    case BakType::VarChar:
    case BakType::NChar:
    case BakType::NVarChar:
    case BakType::Binary:
    case BakType::VarBinary: fields["length"] = k.length; break;
    // Unknown carries the bare type id, with no inner object: id 200 gives {"Unknown": 200}.
    case BakType::Unknown: {
      dv::json::Json out = dv::json::Json::object();
      out[name] = k.type_id;
      return out;
    }
    default: return name;
  }
  dv::json::Json out = dv::json::Json::object();
  out[name] = std::move(fields);
  return out;
}

}  // namespace dv::bak

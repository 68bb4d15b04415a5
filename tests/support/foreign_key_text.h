// A table's foreign keys as one text each, for comparing with a list:
// "name(a,b)->parent(x,y) delete/update" with "-" for an absent rule.
#pragma once

#include <string>
#include <vector>

#include "db/catalog_records.h"

namespace dv::test {

inline std::vector<std::string> foreign_key_texts(const std::vector<dv::db::ForeignKeyDef>& keys) {
  const auto list = [](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
  };
  std::vector<std::string> out;
  for (const auto& k : keys) {
    out.push_back(k.name + "(" + list(k.columns) + ")->" + k.referenced_table + "(" + list(k.referenced_columns) +
                  ") " + k.on_delete.value_or("-") + "/" + k.on_update.value_or("-"));
  }
  return out;
}

}  // namespace dv::test

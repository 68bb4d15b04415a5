// Two small tables whose rows have the same shape, so that one table's
// records would pass as the other's if pages were not told apart.
#pragma once

#include <string>

#include "support/bak_writer.h"

namespace dv::test::bak {

inline Table people_table() {
  Table t;
  t.id = 245575913;
  t.name = "People";
  t.columns = {{"id", 56, 4, 10, 0, false}, {"name", 231, 100}, {"active", 104, 1}, {"city", 167, 50}};
  t.rows = {
      {{le32(1), utf16("Ayşe"), std::string("\1"), std::string("\xDDzmir")}},  // windows-1254
      {{le32(2), utf16("Mehmet"), std::string("\0", 1), std::nullopt}},
      {{le32(3), std::nullopt, std::nullopt, std::string("NULL")}},
  };
  return t;
}

inline Table orders_table() {
  Table t;
  t.id = 261575970;
  t.name = "orders";
  t.columns = {{"order_id", 56, 4, 10, 0, false}, {"note", 231, 40}, {"paid", 104, 1}, {"ref", 167, 20}};
  t.rows = {
      {{le32(100), utf16("ilk"), std::string("\1"), std::string("A-1")}},
      {{le32(101), utf16("silinmiş"), std::string("\1"), std::string("G")}, Kind::Ghost},
      {{}, Kind::Stub},
      {{le32(102), utf16("taşındı"), std::string("\0", 1), std::string("F")}, Kind::Forwarded},
  };
  return t;
}

inline Spec two_table_spec() {
  Spec s;
  s.database_name = "Sales";
  s.tables = {people_table(), orders_table()};
  return s;
}

}  // namespace dv::test::bak

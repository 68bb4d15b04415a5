/*
 * Translates one diagram table into an IrTable, replacing the ids that link its parts with names.
 * The primary key is gathered first because each column's key flag depends on it; the columns, the
 * other indexes and the foreign keys follow. Column types go through parse_source_type() as text,
 * read by the rules of the given engine. Ids that lead nowhere are left out without an error, so
 * the result can hold less than the diagram.
 */
#include "migrate/diagram_ir.h"

#include "core/text/unicode.h"
#include "migrate/source_type.h"

namespace dv::migrate {

namespace {

const ColumnModel* column_by_id(const TableModel& table, std::string_view id) {
  for (const auto& c : table.columns)
    if (c.id == id) return &c;
  return nullptr;
}

// Upper and lower case count as the same. Any other text, an empty one included, means NoAction.
IrFkAction action_of(const std::string& text) {
  const std::string u = dv::text::to_upper_text(text);
  if (u == "CASCADE") return IrFkAction::Cascade;
  if (u == "SET NULL") return IrFkAction::SetNull;
  if (u == "SET DEFAULT") return IrFkAction::SetDefault;
  if (u == "RESTRICT") return IrFkAction::Restrict;
  return IrFkAction::NoAction;
}

std::string type_text_of(const ColumnModel& c) {
  std::string type(dv::text::trim_white_space(c.type));
  if (c.length) {
    const std::string_view length = dv::text::trim_white_space(*c.length);
    // A type that already has parentheses keeps them: "varchar" with length " 50 " gives
    // "varchar(50)", while "decimal(10,2)" stays whatever the length says.
    if (!length.empty() && type.find('(') == std::string::npos) type += "(" + std::string(length) + ")";
  }
  return type;
}

}  // namespace

// TABLES is where referenced tables are looked up, so a key from the table to itself is kept only
// if TABLES holds this table as well.
IrTable diagram_table_to_ir(const TableModel& table, const std::string& engine, const std::vector<TableModel>& tables) {
  IrTable ir;
  ir.name = table.name;
  ir.comment = table.comment;
  if (table.collation) {
    const std::string l = dv::text::to_lower_text(*table.collation);
    // Both flags are read from the name: "utf8mb4_0900_ai_ci" sets the two of them,
    // "utf8mb4_general_ci" only the one for "ci".
    ir.collation = CollationSpec{*table.collation, std::nullopt, l.find("ci") != std::string::npos,
                                 l.find("ai") != std::string::npos};
  }
  // The primary key in its index's key order (several PRIMARY indexes add
  // up, a column counted once).
  std::vector<std::string> key;
  // Pointers into the input table, in step with the names in "key". They tell columns apart by
  // identity, not by name.
  std::vector<const ColumnModel*> key_columns;
  for (const auto& index : table.indexes) {
    if (index.kind != "PRIMARY") continue;
    for (const auto& part : index.columns) {
      const ColumnModel* c = column_by_id(table, part.column_id);
      if (!c) continue;
      bool already = false;
      for (const ColumnModel* k : key_columns) already = already || k == c;
      if (already) continue;
      key_columns.push_back(c);
      key.push_back(c->name);
    }
  }
  for (const auto& cm : table.columns) {
    IrColumn c;
    c.name = cm.name;
    c.original_name = cm.name;
    c.data_type = parse_source_type(engine, type_text_of(cm));
    const auto k = c.data_type.kind;
    // Only these four integer kinds take the flag from the diagram; for another kind the result of
    // parse_source_type() stands.
    if (cm.is_unsigned &&
        (k == PortableKind::TinyInt || k == PortableKind::SmallInt || k == PortableKind::Int || k == PortableKind::BigInt))
      c.data_type.is_unsigned = true;
    c.nullable = cm.nullable;
    c.default_value = cm.default_value;
    // Compares addresses, so "cm" has to stay a reference: a copy would never match and no column
    // would be marked.
    for (const ColumnModel* kc : key_columns) c.is_primary_key = c.is_primary_key || kc == &cm;
    c.is_auto_increment = cm.auto_increment;
    if (cm.collation) {
      const std::string l = dv::text::to_lower_text(*cm.collation);
      c.collation = CollationSpec{*cm.collation, std::nullopt, l.find("ci") != std::string::npos,
                                  l.find("ai") != std::string::npos};
    }
    c.comment = cm.comment;
    ir.columns.push_back(std::move(c));
  }
  // Set only when a column was found, so a table without a usable key keeps the default.
  if (!key.empty()) ir.primary_key = std::move(key);
  for (const auto& index : table.indexes) {
    if (index.kind == "PRIMARY") continue;
    IrIndex x;
    x.name = index.name;
    for (const auto& part : index.columns)
      if (const ColumnModel* c = column_by_id(table, part.column_id)) x.columns.push_back({c->name, part.desc, part.length});
    x.is_unique = index.kind == "UNIQUE";
    // The kind is kept as text too, since is_unique alone cannot tell the other kinds apart.
    x.index_type = index.kind;
    ir.indexes.push_back(std::move(x));
  }
  for (const auto& fk : table.foreign_keys) {
    const TableModel* ref = nullptr;
    for (const auto& t : tables)
      if (t.id == fk.ref_table_id) {
        ref = &t;
        break;
      }
    // Without the referenced table there is no name to point to, so the whole key is dropped.
    if (!ref) continue;
    IrForeignKey x;
    x.name = fk.name;
    for (const auto& id : fk.column_ids)
      if (const ColumnModel* c = column_by_id(table, id)) x.columns.push_back(c->name);
    x.referenced_table = ref->name;
    for (const auto& id : fk.ref_column_ids)
      if (const ColumnModel* c = column_by_id(*ref, id)) x.referenced_columns.push_back(c->name);
    x.on_delete = action_of(fk.on_delete);
    x.on_update = action_of(fk.on_update);
    ir.foreign_keys.push_back(std::move(x));
  }
  return ir;
}

}  // namespace dv::migrate

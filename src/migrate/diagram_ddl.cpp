/*
 * Writes a diagram model as SQL text with names quoted for MariaDB. generate_diagram_ddl() goes
 * over the tables twice, first for the CREATE TABLE statements and then for the foreign keys, so a
 * key may point to a table further down or form a cycle. The model links its parts by id, and the
 * helpers look these up to find the names to write. They all append to one output string, so the
 * order of the calls is the order of the script.
 */
#include "migrate/diagram_ddl.h"

#include <string_view>

#include "db/quoting/quoting.h"

namespace dv::migrate {

namespace {

// Null when no column has the id; the first one wins if several do. The pointer leads into TABLE
// and is valid only as long as that is unchanged.
const ColumnModel* column_by_id(const TableModel& table, std::string_view id) {
  for (const auto& c : table.columns)
    if (c.id == id) return &c;
  return nullptr;
}

const TableModel* table_by_id(const DiagramModel& model, std::string_view id) {
  for (const auto& t : model.tables)
    if (t.id == id) return &t;
  return nullptr;
}

void append_column(std::string& out, const ColumnModel& c) {
  out += "  ";
  out += db::quote_identifier_by_family(db::ServerFlavour::Mariadb, c.name);
  out += ' ';
  out += c.type;
  // The length is text, so "10,2" after DECIMAL gives DECIMAL(10,2).
  if (c.length) out += "(" + *c.length + ")";
  if (c.is_unsigned) out += " UNSIGNED";
  if (c.collation) out += " COLLATE " + *c.collation;
  out += c.nullable ? " NULL" : " NOT NULL";
  if (c.auto_increment) out += " AUTO_INCREMENT";
  // Written as it stands, so an expression works as a default and a text default must bring its
  // own quotes.
  if (c.default_value) out += " DEFAULT " + *c.default_value;
  if (c.comment) {
    out += " COMMENT '";
    // A quote inside the comment is doubled so that it does not end the literal: it's becomes
    // 'it''s'.
    db::append_quote_doubled(out, *c.comment, '\'');
    out += '\'';
  }
}

// The index's line, or nothing when none of its columns is the table's.
bool append_index(std::string& out, const TableModel& table, const IndexModel& index) {
  std::string keys;
  for (const auto& part : index.columns) {
    const ColumnModel* c = column_by_id(table, part.column_id);
    // A part whose column is gone is skipped, and the others still form the index.
    if (!c) continue;
    if (!keys.empty()) keys += ", ";
    keys += db::quote_identifier_by_family(db::ServerFlavour::Mariadb, c->name);
  }
  // Nothing has gone into OUT up to here, so the caller only has its own comma to take back.
  if (keys.empty()) return false;
  // A primary key is written without its name. A kind other than PRIMARY and UNIQUE becomes a
  // plain KEY.
  if (index.kind == "PRIMARY") {
    out += "  PRIMARY KEY (" + keys + ")";
  } else if (index.kind == "UNIQUE") {
    out += "  UNIQUE KEY " + db::quote_identifier_by_family(db::ServerFlavour::Mariadb, index.name) + " (" + keys + ")";
  } else {
    out += "  KEY " + db::quote_identifier_by_family(db::ServerFlavour::Mariadb, index.name) + " (" + keys + ")";
  }
  return true;
}

// Every column pair of the key: a key over several columns stays one key.
void append_foreign_key(std::string& out, const DiagramModel& model, const TableModel& table,
                        const ForeignKeyModel& fk) {
  std::string columns;
  for (const auto& id : fk.column_ids) {
    const ColumnModel* c = column_by_id(table, id);
    if (!c) continue;
    if (!columns.empty()) columns += ", ";
    columns += db::quote_identifier_by_family(db::ServerFlavour::Mariadb, c->name);
  }
  // Null when the model lacks the table; the referenced columns can then not be looked up either.
  const TableModel* ref = table_by_id(model, fk.ref_table_id);
  std::string ref_columns;
  if (ref) {
    for (const auto& id : fk.ref_column_ids) {
      const ColumnModel* c = column_by_id(*ref, id);
      if (!c) continue;
      if (!ref_columns.empty()) ref_columns += ", ";
      ref_columns += db::quote_identifier_by_family(db::ServerFlavour::Mariadb, c->name);
    }
  }
  out += "ALTER TABLE " + db::quote_identifier_by_family(db::ServerFlavour::Mariadb, table.name) + " ADD CONSTRAINT " +
         db::quote_identifier_by_family(db::ServerFlavour::Mariadb, fk.name) + " FOREIGN KEY (";
  // The fixed names `col`, `ref` and `id` fill the places where no id was found, so the statement
  // keeps its shape.
  out += columns.empty() ? "`col`" : columns;
  out += ") REFERENCES ";
  out += ref ? db::quote_identifier_by_family(db::ServerFlavour::Mariadb, ref->name) : "`ref`";
  out += " (";
  out += ref_columns.empty() ? "`id`" : ref_columns;
  out += ") ON DELETE " + fk.on_delete + " ON UPDATE " + fk.on_update + ";\n";
}

}  // namespace

std::string generate_diagram_ddl(const DiagramModel& model) {
  std::string out = "-- Dravolin ER Diagram DDL\n-- Veritabanı: " + model.database + "\n\n";
  for (const auto& table : model.tables) {
    out += "CREATE TABLE " + db::quote_identifier_by_family(db::ServerFlavour::Mariadb, table.name) + " (\n";
    bool first = true;
    for (const auto& c : table.columns) {
      // The comma goes before each entry except the first, so none trails the last. Columns and
      // indexes share "first", because they form one list.
      if (!first) out += ",\n";
      first = false;
      append_column(out, c);
    }
    for (const auto& index : table.indexes) {
      // Taken before the comma is written: when append_index() adds nothing, cutting back to this
      // size removes the comma too.
      const std::size_t mark = out.size();
      if (!first) out += ",\n";
      if (append_index(out, table, index)) {
        first = false;
      } else {
        out.resize(mark);
      }
    }
    // The table's own charset and collation win over the model's, and the engine falls back to
    // InnoDB.
    out += "\n) ENGINE=" + table.engine.value_or("InnoDB") + " DEFAULT CHARSET=" + table.charset.value_or(model.charset) +
           " COLLATE=" + table.collation.value_or(model.collation) + ";\n\n";
  }
  out += "-- İlişkiler (Foreign Key Kısıtlamaları)\n";
  for (const auto& table : model.tables)
    for (const auto& fk : table.foreign_keys) append_foreign_key(out, model, table, fk);
  return out;
}

}  // namespace dv::migrate

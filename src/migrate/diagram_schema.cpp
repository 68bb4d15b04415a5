/*
 * Converts a diagram to the neutral schema model and applies it to a database. The conversion
 * walks the tables once, replacing column and table ids with names and dropping references that
 * resolve to nothing. Applying converts first, then reads the options, then plans the DDL, and
 * executes only when both earlier steps succeeded, so bad options or a failed plan end the call
 * before execution starts.
 */
#include "migrate/diagram_schema.h"

#include <utility>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "schema_apply/apply_engine.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/model/schema_json.h"

namespace dv::migrate {

namespace sc = dv::schema_core;

namespace {

// Not given when the text holds nothing but white space.
std::optional<std::string> action_of(const std::string& text) {
  if (dv::text::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

// Linear search for the first column with this id; null when there is none, which callers take as
// a reference to drop.
const ColumnModel* column_by_id(const TableModel& table, std::string_view id) {
  for (const auto& c : table.columns)
    if (c.id == id) return &c;
  return nullptr;
}

// Unknown ids are skipped, so the result can be shorter than the input, or empty; the caller tests
// for empty.
std::vector<std::string> names_of(const TableModel& table, const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (const ColumnModel* c = column_by_id(table, id)) out.push_back(c->name);
  return out;
}

// Joins type and length: "VARCHAR" with "50" gives "VARCHAR(50)", while "decimal(10,2)" keeps its
// own brackets whatever the length says. A blank type becomes varchar(255), and a blank length is
// ignored.
std::string data_type_of(const ColumnModel& c) {
  const std::string type(dv::text::trim_white_space(c.type));
  if (type.empty()) return "varchar(255)";
  if (c.length) {
    const std::string_view length = dv::text::trim_white_space(*c.length);
    if (!length.empty() && type.find('(') == std::string::npos) return type + "(" + std::string(length) + ")";
  }
  return type;
}

}  // namespace

// Matches without regard to ASCII case; a name not listed, the empty one included, falls through
// to "mysql".
std::string dialect_of_engine(std::string_view engine) {
  const std::string e = dv::text::ascii_lower(engine);
  if (e == "mssql" || e == "sqlserver") return "mssql";
  if (e == "mariadb") return "mariadb";
  if (e == "postgres" || e == "postgresql") return "postgres";
  if (e == "sqlite") return "sqlite";
  return "mysql";
}

sc::Schema diagram_to_schema(const DiagramModel& model) {
  sc::Schema schema = sc::new_schema(model.database, dialect_of_engine(model.engine));
  for (const auto& tm : model.tables) {
    sc::Table t = sc::new_table(tm.name);
    // Ids are carried over from the diagram, while the references inside indexes and keys become
    // names.
    t.id = tm.id;
    t.engine = tm.engine;
    t.charset = tm.charset;
    t.collation = tm.collation;
    t.comment = tm.comment;
    for (const auto& cm : tm.columns) {
      sc::Column c;
      c.id = cm.id;
      c.name = cm.name;
      c.data_type = data_type_of(cm);
      c.nullable = cm.nullable;
      c.default_value = cm.default_value;
      c.auto_increment = cm.auto_increment;
      c.unsigned_ = cm.is_unsigned;
      c.comment = cm.comment;
      c.charset = cm.charset;
      c.collation = cm.collation;
      t.columns.push_back(std::move(c));
    }
    for (const auto& im : tm.indexes) {
      if (im.columns.empty() || tm.columns.empty()) continue;
      std::vector<std::string> columns, descending;
      for (const auto& part : im.columns) {
        // Parts are looked up in this table only; one with an unknown id is dropped and the rest
        // of the index stays.
        const ColumnModel* c = column_by_id(tm, part.column_id);
        if (!c) continue;
        columns.push_back(c->name);
        if (part.desc) descending.push_back(c->name);
      }
      // An index left with no columns is omitted, as there would be nothing to key.
      if (columns.empty()) continue;
      if (dv::text::ascii_iequals(im.kind, "primary")) {
        // "PRIMARY" is MySQL's one name for every primary key. Where
        // constraint names are the schema's, it would clash from the second
        // table on: the key is named by the schema's naming instead.
        const bool shared_name = im.name == "PRIMARY" && (schema.dialect == "postgres" || schema.dialect == "mssql");
        // The primary key goes to its own member and not to the index list. With a second primary
        // index in the table, the later one replaces the earlier.
        t.primary_key = sc::PrimaryKey{shared_name ? std::nullopt : std::optional<std::string>(im.name),
                                       std::move(columns), std::nullopt};
        continue;
      }
      sc::Index index;
      index.id = im.id;
      index.name = im.name;
      index.columns = std::move(columns);
      index.unique = dv::text::ascii_iequals(im.kind, "unique");
      // A plain "INDEX" leaves the type unset; another kind is passed on in lower case, so
      // "FULLTEXT" becomes "fulltext".
      if (!dv::text::ascii_iequals(im.kind, "index")) index.index_type = dv::text::ascii_lower(im.kind);
      index.descending = std::move(descending);
      t.indexes.push_back(std::move(index));
    }
    for (const auto& fm : tm.foreign_keys) {
      // The search covers the whole diagram, so a key may point to a table listed later or to its
      // own table.
      const TableModel* ref = nullptr;
      for (const auto& candidate : model.tables)
        if (candidate.id == fm.ref_table_id) {
          ref = &candidate;
          break;
        }
      if (!ref) continue;
      auto columns = names_of(tm, fm.column_ids);
      auto ref_columns = names_of(*ref, fm.ref_column_ids);
      // Checked after names are resolved: ids may be present and still give no name on one side.
      if (columns.empty() || ref_columns.empty()) continue;
      sc::ForeignKey fk;
      fk.id = fm.id;
      fk.name = fm.name;
      fk.columns = std::move(columns);
      fk.ref_table = ref->name;
      fk.ref_columns = std::move(ref_columns);
      fk.on_delete = action_of(fm.on_delete);
      fk.on_update = action_of(fm.on_update);
      t.foreign_keys.push_back(std::move(fk));
    }
    schema.tables.push_back(std::move(t));
  }
  return schema;
}

dv::Expected<sc::ApplyReport> apply_diagram_model(EventSink& events, db::DbManager& manager,
                                                  const db::ConnectionHandle& handle,
                                                  const std::optional<std::string>& database,
                                                  const DiagramModel& model,
                                                  const std::optional<std::string>& options_json) {
  const sc::Schema schema = diagram_to_schema(model);
  sc::ApplyOptions options;
  // Absent options keep the defaults; text that cannot be read is an error and does not fall back
  // to them.
  if (options_json) {
    auto read = sc::read_apply_options(*options_json);
    if (!read) return dv::unexpected("Apply seçenekleri okunamadı: " + read.error());
    options = std::move(*read);
  }
  // The flags are bound by position, so a change to GenOptions' order changes their meaning here
  // without a compile error.
  const sc::GenOptions gen{false, true, true, false, false};
  auto plan = sc::build_ddl_plan(schema, schema.dialect, gen);
  if (!plan) {
    std::string text;
    for (const auto& d : plan.error()) {
      // Only diagnostics of error severity reach the text, one to a line; lesser ones are passed
      // over.
      if (d.severity != sc::DiagnosticSeverity::error) continue;
      if (!text.empty()) text += '\n';
      text += sc::diagnostic_text(d);
    }
    return dv::unexpected(std::move(text));
  }
  // The plan was built for the schema's own dialect, which comes from the diagram's engine text
  // and not from the connection.
  return schema_apply::execute_ddl_plan(events, manager, handle, database, *plan, options);
}

}  // namespace dv::migrate

/*
 * Applies a relation draft to a schema and shows what comes of it. The two preview functions read
 * both JSON texts, apply the draft to their own parsed copy and build the DDL from the changed
 * copy. An n:m draft adds a junction table, and any other cardinality adds a foreign key to the
 * child table. The draft must be applied before the DDL is built, because the preview picks
 * statements out of the plan for the whole schema.
 */
#include "schema_core/relation/relation_draft.h"

#include <algorithm>
#include <utility>

#include "core/json/dump.h"
#include "core/json/reader.h"
#include "core/text/ascii.h"
#include "core/text/join.h"
#include "core/text/unicode.h"
#include "db/session_id.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/ddl/name_text.h"
#include "schema_core/ddl/statements.h"
#include "schema_core/model/schema_json.h"
#include "schema_core/validation/check_rules.h"

namespace dv::schema_core {
namespace {

// Only "n:m" and "1:1" are told apart, in either case; any other text takes the ordinary foreign
// key route.
bool is_many_to_many(const RelationDraft& d) { return text::ascii_iequals(d.cardinality, "n:m"); }
bool is_one_to_one(const RelationDraft& d) { return text::ascii_iequals(d.cardinality, "1:1"); }

// The pointer leads into s.tables and holds only until a table is added.
Table* find_table(Schema& s, const std::string& name) {
  for (Table& t : s.tables)
    if (text::ascii_iequals(t.name, name)) return &t;
  return nullptr;
}

// Parent columns are looked up with EXACT, child columns without it, so "customerid" finds a child
// column CustomerId but not a parent one.
Column* find_column(Table& t, const std::string& name, bool exact) {
  for (Column& c : t.columns)
    if (exact ? c.name == name : text::ascii_iequals(c.name, name)) return &c;
  return nullptr;
}

// nullable keeps its initial false, so junction columns refuse NULL.
Column junction_column(std::string name, std::string type) {
  Column c;
  c.id = db::new_uuid_v4();
  c.name = std::move(name);
  c.data_type = std::move(type);
  return c;
}

// For child Orders and parent Products with key Id, the new table is Orders_Products and its
// parent column parent_Id. The prefixes keep columns apart when both sides use the same name.
Expected<void> add_junction(Schema& schema, const RelationDraft& d) {
  Table* parent = find_table(schema, d.parent_table);
  if (!parent) return unexpected("Tablo bulunamadı: " + d.parent_table);
  const std::string name = d.child_table + "_" + d.parent_table;
  if (find_table(schema, name)) return unexpected("Ara tablo zaten var: " + name);
  Table j = new_table(name);
  std::vector<std::string> parent_side;
  for (const auto& col : d.parent_columns) {
    const Column* p = find_column(*parent, col, true);
    if (!p) return unexpected("Parent kolonu bulunamadı: " + col);
    j.columns.push_back(junction_column("parent_" + col, p->data_type));
    parent_side.push_back("parent_" + col);
  }
  for (const auto& col : d.child_columns) j.columns.push_back(junction_column("child_" + col, "int64"));
  ForeignKey fk;
  fk.name = "FK_" + name + "_" + d.parent_table;
  fk.id = "fk:" + name + ":" + *fk.name;
  // Copied, not moved, because the index below needs the same list.
  fk.columns = parent_side;
  fk.ref_table = d.parent_table;
  fk.ref_columns = d.parent_columns;
  fk.on_delete = d.on_delete;
  fk.on_update = d.on_update;
  j.foreign_keys.push_back(std::move(fk));
  Index ix;
  ix.id = "idx:" + name + ":parent";
  ix.name = "IX_" + name + "_parent";
  ix.columns = std::move(parent_side);
  j.indexes.push_back(std::move(ix));
  // Added last: growing the vector may invalidate the parent pointer, and a refusal above thus
  // leaves the schema unchanged.
  schema.tables.push_back(std::move(j));
  return {};
}

// Changes the child table in place and adds no table, so both pointers stay valid throughout.
// Child and parent may be the same table.
Expected<void> add_foreign_key(Schema& schema, const RelationDraft& d) {
  Table* child = find_table(schema, d.child_table);
  if (!child) return unexpected("Tablo bulunamadı: " + d.child_table);
  Table* parent = find_table(schema, d.parent_table);
  if (!parent) return unexpected("Tablo bulunamadı: " + d.parent_table);
  if (d.sync_types) {
    // Reading parent_columns by the child's index relies on the equal counts checked in
    // apply_relation_draft. A column missing at the second pair is refused after the first pair's
    // type was already changed.
    for (std::size_t i = 0; i < d.child_columns.size(); ++i) {
      const Column* p = find_column(*parent, d.parent_columns[i], true);
      if (!p) return unexpected("Parent kolonu bulunamadı: " + d.parent_table + "." + d.parent_columns[i]);
      Column* c = find_column(*child, d.child_columns[i], false);
      if (!c) return unexpected("Child kolonu bulunamadı: " + d.child_table + "." + d.child_columns[i]);
      c->data_type = p->data_type;
    }
  }
  // A blank name counts as none, and the fallback reads like FK_Orders_CustomerId, with the table
  // spelled as in the schema. A given name is kept untrimmed.
  const std::string key_name = d.constraint_name && !text::trim_white_space(*d.constraint_name).empty()
                                   ? *d.constraint_name
                                   : "FK_" + child->name + "_" + text::join_texts(d.child_columns, "_");
  // Applying a draft again replaces its key instead of adding a second one. The comparison is
  // case-sensitive, and keys without a name never match.
  std::erase_if(child->foreign_keys, [&](const ForeignKey& k) { return k.name == key_name; });
  ForeignKey fk;
  fk.id = "fk:" + d.child_table + ":" + key_name;
  fk.name = key_name;
  fk.columns = d.child_columns;
  fk.ref_table = d.parent_table;
  fk.ref_columns = d.parent_columns;
  fk.on_delete = d.on_delete;
  fk.on_update = d.on_update;
  child->foreign_keys.push_back(std::move(fk));
  // This only loosens columns: a false flag leaves them as they are.
  if (d.nullable) {
    for (const auto& col : d.child_columns)
      if (Column* c = find_column(*child, col, false)) c->nullable = true;
  }
  // A 1:1 relation gets its index even when create_index is off, since the unique index is what
  // holds each parent to one child row.
  if (is_one_to_one(d) || d.create_index) {
    const std::string ix_name = "IX_" + child->name + "_" + text::join_texts(d.child_columns, "_");
    // An index already under this name stays untouched, so repeated drafts add no duplicate.
    if (std::none_of(child->indexes.begin(), child->indexes.end(), [&](const Index& x) { return x.name == ix_name; })) {
      Index ix;
      ix.id = "idx:" + d.child_table + ":" + ix_name;
      ix.name = ix_name;
      ix.columns = d.child_columns;
      ix.unique = is_one_to_one(d);
      child->indexes.push_back(std::move(ix));
    }
  }
  return {};
}

// The table an object of a statement names: its last part for a table,
// the one before for an index or key.
std::string owner_of(const DdlStatement& s) {
  const std::string joined_name = rejoin_dotted_name(s.object);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = joined_name.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(joined_name.substr(start, dot - start));
  }
  // The piece after the last dot is added here, so parts is never empty and back() is valid.
  parts.push_back(joined_name.substr(start));
  if (s.kind == "create_table") return parts.back();
  // "dbo.Orders.IX_a" gives Orders; a name with a single part gives empty text, which matches no
  // target that has a name.
  return parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
}

Expected<Schema> read_schema(std::string_view text) { return read_schema_json(text, "Şema"); }

}  // namespace

Expected<RelationDraft> read_relation_draft(std::string_view text) {
  auto draft = json::read_text<RelationDraft>(text);
  if (!draft) return unexpected("İlişki JSON hatası: " + draft.error());
  // Only the five actions: any other text would go into the statement.
  for (const auto& action : {draft->on_delete, draft->on_update}) {
    // An absent action passes, leaving the key without that clause's text.
    if (action && !known_fk_action(*action)) return unexpected("Geçersiz referans eylemi: " + *action);
  }
  return draft;
}

Expected<void> apply_relation_draft(Schema& schema, const RelationDraft& draft) {
  // Tested before the counts, since two empty lists would pass as equal.
  if (draft.child_columns.empty() || draft.parent_columns.empty())
    return unexpected(std::string("İlişki için en az bir child ve parent kolonu seçilmelidir."));
  if (draft.child_columns.size() != draft.parent_columns.size())
    return unexpected(std::string("Child ve parent kolon sayıları eşit olmalıdır."));
  return is_many_to_many(draft) ? add_junction(schema, draft) : add_foreign_key(schema, draft);
}

Expected<std::string> relation_ddl_preview(const Schema& schema, const RelationDraft& draft) {
  GenOptions options;
  options.include_comments = false;
  auto plan = build_ddl_plan(schema, schema.dialect, options);
  if (!plan) return unexpected(diagnostics_error_text(plan.error()));
  // Must be built the same way as the name in add_junction, or an n:m preview would find no
  // statements.
  const std::string target = is_many_to_many(draft) ? draft.child_table + "_" + draft.parent_table : draft.child_table;
  std::string keys, tables;
  for (const auto& s : plan->statements) {
    // Case is ignored because the draft may spell the table differently from the schema.
    if (!text::ascii_iequals(owner_of(s), target)) continue;
    // Takes in all index and foreign key statements of the table, not only those the draft added.
    if (s.kind == "create_index" || s.kind == "add_foreign_key") {
      keys += (keys.empty() ? "" : "\n") + s.sql;
    } else if (s.kind == "create_table") {
      tables += (tables.empty() ? "" : "\n\n") + s.sql;
    }
  }
  // The CREATE TABLE text is the fallback for a plan that has no separate index or key statement
  // for this table.
  return keys.empty() ? tables : keys;
}

Expected<std::string> preview_relation(std::string_view schema_json, std::string_view relation_json) {
  auto schema = read_schema(schema_json);
  if (!schema) return unexpected(schema.error());
  auto draft = read_relation_draft(relation_json);
  if (!draft) return unexpected(draft.error());
  if (auto applied = apply_relation_draft(*schema, *draft); !applied) return unexpected(applied.error());
  json::Json reply = json::Json::object();
  // Despite its key, this is the whole changed schema, not a difference.
  reply["schema_patch"] = write_schema_json(*schema);
  reply["diagnostics"] = diagnostics_json(check_schema_rules(*schema));
  auto ddl = relation_ddl_preview(*schema, *draft);
  // A refused plan does not fail the reply: the snippet is empty, and the schema and diagnostics
  // still reach the caller. preview_relation_ddl returns the refusal instead.
  reply["ddl_snippet"] = ddl ? *ddl : std::string();
  return json::dump_compact(reply);
}

Expected<std::string> preview_relation_ddl(std::string_view schema_json, std::string_view relation_json,
                                           const std::optional<std::string>& dialect) {
  auto schema = read_schema(schema_json);
  if (!schema) return unexpected(schema.error());
  // Set on the parsed copy before the plan is built, because relation_ddl_preview takes its
  // dialect from the schema.
  if (dialect && !text::trim_white_space(*dialect).empty()) schema->dialect = *dialect;
  auto draft = read_relation_draft(relation_json);
  if (!draft) return unexpected(draft.error());
  if (auto applied = apply_relation_draft(*schema, *draft); !applied) return unexpected(applied.error());
  return relation_ddl_preview(*schema, *draft);
}

}  // namespace dv::schema_core

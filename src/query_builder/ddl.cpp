/*
 * Turns a query model into the statements that create a view or a stored routine, without running
 * them. Both builders check the name, generate the SELECT and then look at its {{...}}
 * placeholders: a view accepts none, while a procedure needs a declared parameter for each and
 * rewrites it to the dialect's reference. The text is then wrapped in the dialect's syntax, for
 * PostgreSQL by postgres_function. The statements must run in the order returned, because a DROP
 * may precede the CREATE.
 */
#include "query_builder/ddl.h"

#include <utility>

#include "core/text/blank.h"
#include "core/text/join.h"
#include "core/text/unicode.h"
#include "db/quoting/quoting.h"
#include "query_builder/generate.h"
#include "query_builder/params.h"
#include "query_builder/qb_names.h"

namespace dv::query_builder {
namespace {

using Statements = std::vector<std::string>;

constexpr std::size_t kMaxDefaultBytes = 128;

// The two control ranges, with DEL (127) in the second; a negative value is not counted as a
// control character.
bool is_control(std::int32_t c) { return (c >= 0 && c < 32) || (c >= 127 && c <= 159); }

// The default goes unquoted into the declaration, where a semicolon would end the statement and a
// comment opener would hide what follows. The search ignores quoting, so 'a;b' is refused as well.
// 128 bytes pass and 129 do not, counted before trimming.
bool unsafe_default(std::string_view d) {
  return d.size() > kMaxDefaultBytes || d.find(';') != std::string_view::npos ||
         d.find("--") != std::string_view::npos || d.find("/*") != std::string_view::npos;
}

// Declarations and the rewritten body both take their names from here, so they match: id becomes
// @id on SQL Server and p_id elsewhere.
std::string parameter_reference(QbDialect dialect, std::string_view name) {
  return (dialect == QbDialect::Mssql ? "@" : "p_") + std::string(name);
}

// For id, int and default 5 this gives "@id int = 5" on SQL Server, "p_id int DEFAULT 5" on
// PostgreSQL, "p_id IN int DEFAULT 5" on Oracle and "IN p_id int" on MySQL. A blank default counts
// as none. Only the SQL Server form brings its own indent, since its caller joins the lines
// without one.
std::string parameter_declaration(QbDialect dialect, const ProcParam& p) {
  const std::string ref = parameter_reference(dialect, p.name);
  const std::string type(dv::text::trim(p.sql_type));
  std::optional<std::string> def;
  if (p.default_value && !dv::text::is_blank(*p.default_value)) def = std::string(dv::text::trim(*p.default_value));
  switch (dialect) {
    case QbDialect::Mssql: return "    " + ref + " " + type + (def ? " = " + *def : "");
    case QbDialect::Postgres: return ref + " " + type + (def ? " DEFAULT " + *def : "");
    case QbDialect::Oracle: return ref + " IN " + type + (def ? " DEFAULT " + *def : "");
    case QbDialect::Mysql:
    case QbDialect::Mariadb:
    case QbDialect::Sqlite: break;
  }
  // MySQL has no parameter defaults; the default was checked all the same.
  return "IN " + ref + " " + type;
}

// RETURNS TABLE has to spell a type for each output column. Counts, sums and averages get a fixed
// one and ignore data_type; Min, Max and plain columns need the column's own.
dv::Expected<std::string> pg_result_column_type(const SelectColumn& c) {
  if (c.aggregate) {
    switch (*c.aggregate) {
      case AggregateFn::Count:
      case AggregateFn::CountDistinct: return std::string("bigint");
      case AggregateFn::Sum:
      case AggregateFn::Avg: return std::string("numeric");
      case AggregateFn::Min:
      case AggregateFn::Max: break;
    }
  }
  if (!c.data_type || dv::text::is_blank(*c.data_type))
    return dv::unexpected("PostgreSQL function için '" + c.column + "' kolonunun data_type değeri gerekli.");
  if (!is_valid_sql_type(*c.data_type)) return dv::unexpected("'" + c.column + "' kolonunun veri tipi geçersiz.");
  return std::string(dv::text::trim(*c.data_type));
}

dv::Expected<Statements> postgres_function(const QueryModel& model, const std::string& q, const std::string& body,
                                            const std::vector<ProcParam>& params, bool or_replace) {
  // The body is placed between $fn$ quotes, so the same tag inside it would end the function text
  // early.
  if (body.find("$fn$") != std::string::npos) return dv::unexpected(std::string("Sorgu '$fn$' içeremez."));
  std::vector<std::string> decls, types;
  for (const ProcParam& p : params) {
    decls.push_back(parameter_declaration(QbDialect::Postgres, p));
    // Bare types for the DROP: PostgreSQL tells functions of one name apart by their argument
    // types, so an overload with other types is left alone.
    types.emplace_back(dv::text::trim(p.sql_type));
  }
  std::string result, statement;
  switch (model.output_mode) {
    case OutputMode::Rows: {
      std::vector<std::string> columns;
      for (const SelectColumn& c : model.columns) {
        if (!c.output) continue;
        auto type = pg_result_column_type(c);
        if (!type) return dv::unexpected(std::move(type).error());
        columns.push_back(db::quote_identifier_by_family(db::ServerFlavour::Postgresql, output_column_name(c)) + " " +
                          *type);
      }
      result = "RETURNS TABLE (" + dv::text::join_texts(columns, ", ") + ")";
      statement = "    RETURN QUERY\n" + indent_lines(body, 4) + ";";
      break;
    }
    case OutputMode::Json:
      result = "RETURNS SETOF json";
      statement = "    RETURN QUERY\n" + indent_lines(body, 4) + ";";
      break;
    case OutputMode::JsonArray:
      result = "RETURNS json";
      // A single json value is returned, so the query becomes a parenthesized subquery and not
      // RETURN QUERY, which is for functions returning sets.
      statement = "    RETURN (\n" + indent_lines(body, 8) + "\n    );";
      break;
  }
  Statements out;
  // CREATE OR REPLACE cannot change the return type of an existing function, and editing the
  // output columns does just that, so the old one is dropped first.
  if (or_replace) out.push_back("DROP FUNCTION IF EXISTS " + q + "(" + dv::text::join_texts(types, ", ") + ")");
  // The RETURNS TABLE columns are also variables inside the function. Without use_column, a query
  // column of the same name would be an ambiguous reference.
  out.push_back(std::string(or_replace ? "CREATE OR REPLACE FUNCTION" : "CREATE FUNCTION") + " " + q + "(" +
                dv::text::join_texts(decls, ", ") + ")\n" + result +
                "\nLANGUAGE plpgsql\nAS $fn$\n#variable_conflict use_column\nBEGIN\n" + statement + "\nEND;\n$fn$");
  return out;
}

}  // namespace

dv::Expected<void> check_object_name(std::string_view name, std::string_view label) {
  bool bad = dv::text::is_blank(name);
  // next_code_point moves AT forward, which ends the loop. Testing bytes instead would refuse
  // ordinary letters: ş is C5 9F in UTF-8, and 9F alone falls in the control range.
  for (std::size_t at = 0; !bad && at < name.size();) bad = is_control(dv::text::next_code_point(name, at));
  if (bad) return dv::unexpected(std::string(label) + " adı geçersiz.");
  return {};
}

// Checks characters and length, not whether the type exists: decimal(10,2) passes, text[] does
// not. The text is judged trimmed, so whoever inserts it must trim it too.
bool is_valid_sql_type(std::string_view text) {
  const std::string_view t = dv::text::trim(text);
  if (t.empty() || t.size() > 64) return false;
  for (char c : t) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '_' || c == '(' || c == ')' || c == ',' || c == '.';
    if (!ok) return false;
  }
  return true;
}

dv::Expected<Statements> build_view_ddl(const QueryModel& model, QbDialect dialect,
                                        const std::optional<std::string>& schema, std::string_view name,
                                        bool or_replace) {
  if (auto ok = check_object_name(name, "View"); !ok) return dv::unexpected(std::move(ok).error());
  auto select = generate_select(model, dialect, true);
  if (!select) return dv::unexpected(std::move(select).error());
  // A view takes no parameters, so a placeholder would have nothing to refer to.
  if (!extract_placeholders(*select).empty())
    return dv::unexpected(
        std::string("Parametre ({{...}}) içeren sorgu view olamaz. Stored procedure olarak kaydet."));
  const std::string q = qualified_qb_name(dialect, schema, name);
  const std::string body = " AS\n" + *select;
  if (!or_replace) return Statements{"CREATE VIEW " + q + body};
  switch (dialect) {
    case QbDialect::Mssql: return Statements{"CREATE OR ALTER VIEW " + q + body};
    // SQLite has no CREATE OR REPLACE VIEW, so replacing takes two statements.
    case QbDialect::Sqlite: return Statements{"DROP VIEW IF EXISTS " + q, "CREATE VIEW " + q + body};
    case QbDialect::Mysql:
    case QbDialect::Mariadb:
    case QbDialect::Postgres:
    case QbDialect::Oracle: break;
  }
  return Statements{"CREATE OR REPLACE VIEW " + q + body};
}

dv::Expected<Statements> build_procedure_ddl(const QueryModel& model, QbDialect dialect,
                                             const std::optional<std::string>& schema, std::string_view name,
                                             const std::vector<ProcParam>& params, bool or_replace) {
  if (dialect == QbDialect::Sqlite)
    return dv::unexpected(std::string("SQLite stored procedure desteklemez. Bunun yerine view olarak kaydet."));
  if (auto ok = check_object_name(name, "Procedure"); !ok) return dv::unexpected(std::move(ok).error());
  // Each parameter is checked even if the query never uses it, because all of them are declared.
  for (const ProcParam& p : params) {
    if (!is_placeholder_name(p.name)) return dv::unexpected("Parametre adı geçersiz: '" + p.name + "'");
    if (!is_valid_sql_type(p.sql_type)) return dv::unexpected("'" + p.name + "' parametresinin tipi geçersiz.");
    if (p.default_value && unsafe_default(*p.default_value))
      return dv::unexpected("'" + p.name + "' varsayılan değeri geçersiz.");
  }
  auto select = generate_select(model, dialect, false);
  if (!select) return dv::unexpected(std::move(select).error());
  for (const std::string& used : extract_placeholders(*select)) {
    bool declared = false;
    // The match is exact, so {{Id}} is not served by a parameter named id.
    for (const ProcParam& p : params) declared = declared || p.name == used;
    if (!declared) return dv::unexpected("'{{" + used + "}}' yer tutucusu için parametre tanımı yok.");
  }
  auto body = rewrite_placeholders(
      *select, [&](const std::string& n) -> dv::Expected<std::string> { return parameter_reference(dialect, n); });
  if (!body) return dv::unexpected(std::move(body).error());
  const std::string q = qualified_qb_name(dialect, schema, name);

  std::vector<std::string> decls;
  for (const ProcParam& p : params) decls.push_back(parameter_declaration(dialect, p));
  switch (dialect) {
    case QbDialect::Mysql:
    case QbDialect::Mariadb: {
      Statements out;
      // MySQL has no CREATE OR REPLACE PROCEDURE. The CREATE below contains semicolons of its own
      // and must be sent as one statement, not split at them.
      if (or_replace) out.push_back("DROP PROCEDURE IF EXISTS " + q);
      out.push_back("CREATE PROCEDURE " + q + "(" + dv::text::join_texts(decls, ", ") + ")\nBEGIN\n" +
                    indent_lines(*body, 4) + ";\nEND");
      return out;
    }
    case QbDialect::Mssql: {
      // SQL Server takes the parameters without parentheses, so an empty list simply leaves
      // nothing between the name and AS.
      const std::string block = decls.empty() ? std::string() : "\n" + dv::text::join_texts(decls, ",\n");
      return Statements{std::string(or_replace ? "CREATE OR ALTER PROCEDURE" : "CREATE PROCEDURE") + " " + q + block +
                        "\nAS\nBEGIN\n    SET NOCOUNT ON;\n" + indent_lines(*body, 4) + ";\nEND"};
    }
    case QbDialect::Postgres: return postgres_function(model, q, *body, params, or_replace);
    case QbDialect::Oracle:
    case QbDialect::Sqlite: break;
  }
  // An Oracle procedure hands its rows back through an OUT cursor. Adding it here also keeps the
  // list from being empty, and Oracle does not accept empty parentheses in a declaration.
  decls.push_back("p_cursor OUT SYS_REFCURSOR");
  return Statements{std::string(or_replace ? "CREATE OR REPLACE PROCEDURE" : "CREATE PROCEDURE") + " " + q +
                    " (\n    " + dv::text::join_texts(decls, ",\n    ") + "\n)\nAS\nBEGIN\n    OPEN p_cursor FOR\n" +
                    indent_lines(*body, 8) + ";\nEND;"};
}

}  // namespace dv::query_builder

/*
 * Assembles the full CRUD preview as text, without a connection. The options are resolved into one
 * CrudSettings, and each later step reads only that. The procedures are built next, and the first
 * error ends the preview. Their statements then follow those of the supporting tables, and the
 * hash, script and rollback are derived from the finished list. Grants, warnings and the effective
 * settings are added last.
 */
#include "procgen/crud/crud_preview.h"

#include "core/text/blank.h"
#include "core/text/join.h"
#include "db/quoting/quoting.h"
#include "procgen/crud/crud_statements.h"
#include "procgen/procgen_names.h"

namespace dv::procgen::crud {

namespace {

// Every statement ends in ";"; one empty line between them.
std::string build_script(const std::vector<std::string>& statements) {
  std::string out;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i) out += "\n\n";
    out += statements[i];
    // The trimmed text is tested, so a statement ending in ";" and a line feed gets no second one.
    if (!dv::text::trim_end(statements[i]).ends_with(";")) out += ";";
  }
  return out;
}

// Writes a DROP for each name whose creating statement is in the list. The supporting tables get
// none, so logged and archived rows outlive a rollback.
std::string build_rollback(const CrudSettings& s, const std::vector<std::string>& statements,
                           const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    const std::string target = s.db + "." + db::quote_identifier_by_family(db::ServerFlavour::Mysql, name);
    // The closing backtick is part of the needle, so `sp_t_insert` does not match the statement of
    // `sp_t_insert_full`.
    const std::string needle = "PROCEDURE " + target;
    for (const std::string& st : statements) {
      if (st.find(needle) == std::string::npos) continue;
      lines.push_back("DROP PROCEDURE IF EXISTS " + target + ";");
      break;
    }
  }
  return dv::text::join_texts(lines, "\n");
}

// Resolves the accounts before writing anything, so one bad account fails the grants and with them
// the preview. CREATE ROUTINE is granted once for the database, EXECUTE once per procedure, each
// to the same account list.
dv::Expected<std::string> build_grants(const CrudSettings& s, const std::vector<std::string>& names) {
  std::vector<std::string> accounts;
  for (const std::string& user : s.grant_users) {
    auto a = crud_account_literal(user);
    if (!a) return dv::unexpected(std::move(a).error());
    accounts.push_back(std::move(*a));
  }
  const std::string to = " TO " + dv::text::join_texts(accounts, ", ") + ";";
  std::string out = "GRANT CREATE ROUTINE ON " + s.db + ".*" + to;
  for (const std::string& name : names)
    out += "\nGRANT EXECUTE ON PROCEDURE " + s.db + "." +
           db::quote_identifier_by_family(db::ServerFlavour::Mysql, name) + to;
  return out;
}

// The first warning follows the same test on archive_table as build_batch_procedure, so it
// describes the batch procedure that was in fact written. Keep the two in step.
std::vector<std::string> build_warnings(const CrudSettings& s) {
  std::vector<std::string> w;
  const std::string chunk = std::to_string(s.chunk_size);
  if (s.archive_table) {
    w.push_back("Arşiv procedure'ü " + chunk + " satırlık parçalarla çalışır ve her parçada COMMIT eder; " +
                (s.soft_delete ? "yalnızca soft delete ile silinmiş satırları taşır."
                               : "soft delete sütunu yok; tüm satırları arşive taşır."));
  } else {
    w.push_back("Temizleme procedure'ü " + chunk + " satırlık parçalarla çalışır; " +
                (s.soft_delete ? "yalnızca soft delete ile silinmiş satırları kalıcı olarak siler."
                               : "soft delete sütunu yok; tüm satırları kalıcı olarak siler."));
  }
  if (s.actor_mode()) {
    std::vector<std::string> names;
    for (std::size_t a : s.actors) names.push_back(s.columns[a].name);
    w.push_back(dv::text::join_texts(names, ", ") +
                " sütunu CURRENT_USER() ile doldurulur; bağlantı havuzu kullanıyorsanız uygulama kullanıcısını "
                "`p_actor` ile geçirin.");
  }
  if (s.soft_delete) w.emplace_back("delete procedure'ü fiziksel silme yerine yumuşak silme uygular.");
  if (s.row_version)
    w.emplace_back("update procedure'ü iyimser eşzamanlılık denetimi yapar; çakışmada SQLSTATE 45000 döner.");
  if (s.error_log_table)
    w.emplace_back("Hata günlüğü tablosu kişisel veri içerebilir; KVKK saklama politikası uygulayın.");
  return w;
}

// Turns column indexes back into names, so the caller sees the table's own spelling and also the
// columns that were found without being asked for.
CrudEffective effective_of(const CrudSettings& s) {
  CrudEffective e;
  if (s.soft_delete) e.soft_delete_column = s.columns[*s.soft_delete].name;
  if (s.row_version) e.row_version_column = s.columns[*s.row_version].name;
  e.error_log_table = s.error_log_table;
  for (std::size_t f : s.filters) e.filter_columns.push_back(s.columns[f].name);
  for (std::size_t f : s.sorts) e.sort_columns.push_back(s.columns[f].name);
  e.archive_table = s.archive_table;
  e.chunk_size = s.chunk_size;
  e.sql_security = s.security_word;
  return e;
}

// The procedures of the table, in statement order.
dv::Expected<std::vector<CrudProcedure>> build_procedures(const CrudSettings& s) {
  const auto writable = writable_columns(s);
  const auto required = required_columns(s);
  // Stays false when each writable column belongs to the primary key; such a table gets neither
  // update nor patch.
  const bool has_updatable = !updatable_columns(s).empty();
  std::vector<CrudProcedure> out;
  dv::Expected<void> failed;
  // Keeps the first error and ignores what follows. The later builders still run, as their calls
  // are evaluated before add is entered, but their results are dropped.
  auto add = [&](dv::Expected<CrudProcedure>&& p) {
    if (!failed) return;
    if (!p) {
      failed = dv::unexpected(std::move(p).error());
      return;
    }
    out.push_back(std::move(*p));
  };
  add(build_insert_procedure(s, CrudKind::Insert, required));
  // The full form is left out when it would take the same columns. With an auto-increment id, a
  // required name and a nullable note, required is {name} and writable is {name, note}, so both
  // forms are built.
  if (writable != required) add(build_insert_procedure(s, CrudKind::InsertFull, writable));
  // The plain insert is built even with no required column, but an upsert needs at least one.
  if (!required.empty()) add(build_upsert_procedure(s, CrudKind::Upsert, required));
  if (!writable.empty() && writable != required) add(build_upsert_procedure(s, CrudKind::UpsertFull, writable));
  if (has_updatable) {
    add(build_update_procedure(s));
    add(build_patch_procedure(s));
  }
  add(build_get_procedure(s));
  add(build_delete_procedure(s));
  add(build_list_procedure(s));
  add(build_batch_procedure(s));
  if (!failed) return dv::unexpected(std::move(failed).error());
  return out;
}

}  // namespace

dv::Expected<CrudPreview> build_crud_preview(std::string database, std::string table,
                                             std::vector<dv::db::ColumnDef> columns,
                                             const std::optional<CrudOptions>& options) {
  auto settings = resolve_crud_settings(std::move(database), std::move(table), std::move(columns), options);
  if (!settings) return dv::unexpected(std::move(settings).error());
  const CrudSettings& s = *settings;
  auto procedures = build_procedures(s);
  if (!procedures) return dv::unexpected(std::move(procedures).error());

  CrudPreview p;
  // The supporting tables go first, so they exist before the procedures that use them.
  if (s.error_log_table) p.statements.push_back(build_error_log_table_statement(s));
  if (s.archive_table) p.statements.push_back(build_archive_table_statement(s));
  for (auto& proc : *procedures) {
    p.statements.push_back(std::move(proc.statement));
    p.metadata.procedures.push_back(std::move(proc.name));
  }
  p.metadata.table = s.table;
  p.metadata.schema_hash = s.schema_hash;
  // Covers the statements alone, so they must be complete here; a change in grants or warnings
  // leaves it as it was.
  p.metadata.hash = short_sha256_hex(dv::text::join_texts(p.statements, "\n"));
  p.script = build_script(p.statements);
  p.rollback_script = build_rollback(s, p.statements, p.metadata.procedures);
  // Without grant users the script stays unset rather than empty.
  if (!s.grant_users.empty()) {
    auto grants = build_grants(s, p.metadata.procedures);
    if (!grants) return dv::unexpected(std::move(grants).error());
    p.grant_script = std::move(*grants);
  }
  p.warnings = build_warnings(s);
  p.effective = effective_of(s);
  return p;
}

}  // namespace dv::procgen::crud

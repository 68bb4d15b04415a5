/*
 * Manages accounts and roles: saving, previewing, dropping and listing them. A command looks up
 * the session's family or kind, lets a builder make the SQL, which may refuse, and only then runs
 * it. Both saves go through run_statements, which adds up the affected rows and masks the password
 * in an error. The preview uses the same builder as the save but asks for the masked form and
 * sends nothing.
 */
#include "commands/provider/user_commands.h"

#include <string>
#include <vector>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "commands/support/session_family.h"
#include "core/text/blank.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "db/provider/account_statements.h"
#include "db/provider/roles.h"
#include "db/provider/user_ddl.h"
#include "db/records_json.h"

namespace dv::commands {

namespace {

using dv::db::ConnectionHandle;
using dv::db::DbManager;
using dv::db::ServerFlavour;
using dv::shell::InvokeRequest;

// The statements one after another, outside a transaction: the first failure
// ends the run, its text with the password masked; earlier ones stay.
dv::Expected<JsonText> run_statements(DbManager& m, const ConnectionHandle& h, const std::vector<std::string>& statements,
                                ServerFlavour family, std::string_view password) {
  // Sum over the run: statements affecting 0, 1 and 2 rows reply 3. An empty list sends nothing
  // and replies 0.
  std::uint64_t affected = 0;
  for (const auto& sql : statements) {
    auto r = m.execute(h, sql, std::nullopt);
    // A server's error can quote the statement it refused, and these statements may hold the
    // password in clear, so the message is masked before it leaves.
    if (!r) return dv::unexpected(dv::db::mask_password(r.error().message(), family, password));
    affected += r->affected_rows;
  }
  return JsonText{dv::db::exec_result_to_json({affected, std::nullopt})};
}

// The result is a view into P's own string, so P must outlive it; both callers pass a spec that
// lives through the whole run. Without a password the view is empty.
std::string_view trimmed_password(const std::optional<std::string>& p) {
  return p ? dv::text::trim(*p) : std::string_view();
}

dv::Expected<JsonText> save_user(DbManager& m, const ConnectionHandle& h, const dv::db::UserSpec& spec) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  // Reveal, because these statements are executed and need the real password. They must not be
  // replied or logged as they are; preview_user_ddl builds the form meant for showing.
  auto statements = dv::db::build_user_ddl(family->kind, h.server_version, spec, dv::db::PasswordDisplay::Reveal);
  if (!statements) return dv::unexpected(std::move(statements).error());
  // A spec that leads to no statement is reported as an error, so the page is not told that a save
  // took place.
  if (statements->empty()) return dv::unexpected(std::string("Hiçbir değişiklik üretilmedi"));
  // The password is passed on only for masking; the statements already contain what they need of
  // it.
  return run_statements(m, h, *statements, family->flavour, trimmed_password(spec.password));
}

// The statements save_user would send, the password masked.
dv::Expected<std::string> preview_user_ddl(DbManager& m, const ConnectionHandle& h, const dv::db::UserSpec& spec) {
  // Only the engine kind is needed here, since nothing is run. The version comes from the handle,
  // as in save_user, so both give the builder the same kind and version.
  auto kind = m.lookup_engine_kind(h.session_id);
  if (!kind) return failed(kind.error());
  auto statements = dv::db::build_user_ddl(*kind, h.server_version, spec, dv::db::PasswordDisplay::Mask);
  if (!statements) return dv::unexpected(std::move(statements).error());
  return dv::db::join_user_ddl(*statements);
}

dv::Expected<JsonText> drop_user(DbManager& m, const ConnectionHandle& h, const std::string& user, const std::string& host) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  // User and host are first joined into one account text for this flavour. If that fails, nothing
  // is dropped; otherwise the drop statement is built from the account text and not from the raw
  // arguments.
  auto account = dv::db::format_user_account(family->flavour, user, host);
  if (!account) return dv::unexpected(std::move(account).error());
  auto r = m.execute(h, dv::db::drop_account_statement(family->flavour, *account), std::nullopt);
  if (!r) return failed(r.error());
  return JsonText{dv::db::exec_result_to_json(*r)};
}

// One grant of the reply. The account is repeated on each line, so a line can be read without the
// request it answers.
struct GrantLine {
  std::string user;
  std::string host;
  std::string grant_text;
};
// Sets the names used in the JSON: grant_text goes out as "grantText". Renaming a member leaves
// the page untouched, changing a string here does not.
constexpr auto json_record(dv::json::Tag<GrantLine>) {
  using dv::json::field;
  return dv::json::record<GrantLine>("GrantLine", field("user", &GrantLine::user), field("host", &GrantLine::host),
                                     field("grantText", &GrantLine::grant_text));
}

dv::Expected<std::vector<GrantLine>> list_user_grants(DbManager& m, const ConnectionHandle& h, const std::string& user,
                                                const std::string& host) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  // The test is on the engine kind, not on the flavour, and the refusal names MySQL and MariaDB
  // together as what is supported.
  if (family->kind != dv::db::EngineKind::Mysql)
    return dv::unexpected("İzin listesi şu an yalnızca MySQL/MariaDB destekler (mevcut: " +
                          std::string(dv::profiles::engine_kind_name(family->kind)) + ")");
  auto account = dv::db::format_user_account(family->flavour, user, host);
  if (!account) return dv::unexpected(std::move(account).error());
  auto r = m.run_query(h, dv::db::account_grants_sql(*account), std::nullopt);
  if (!r) return failed(r.error());
  std::vector<GrantLine> out;
  out.reserve(r->rows.size());
  // Trimmed once before the loop, so " app " is replied as "app" on each line.
  const std::string u(dv::text::trim(user));
  const std::string hst(dv::text::trim(host));
  for (const auto& row : r->rows) {
    // A row without cells is skipped, since front() on an empty row is undefined; the list can
    // therefore be shorter than the result.
    if (row.empty()) continue;
    // Only the first cell is read, as the grant's text. A result of three such rows gives three
    // lines with the same user and host.
    out.push_back({u, hst, dv::db::cell_text(row.front())});
  }
  return out;
}

dv::Expected<std::vector<dv::db::RoleEntry>> list_roles(DbManager& m, const ConnectionHandle& h) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  // The list statement differs by flavour, and the builder may refuse one; that refusal is replied
  // without asking the server.
  auto sql = dv::db::role_list_sql(family->flavour);
  if (!sql) return dv::unexpected(std::move(sql).error());
  auto r = m.run_query(h, *sql, std::nullopt);
  if (!r) return failed(r.error());
  return dv::db::role_entries(r->rows);
}

dv::Expected<JsonText> save_role(DbManager& m, const ConnectionHandle& h, const dv::db::RoleSpec& spec) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  auto statements = dv::db::save_role_statements(family->flavour, spec);
  if (!statements) return dv::unexpected(std::move(statements).error());
  // Runs like a user's save: the statements go out one by one, and a password in the spec is
  // masked in an error's text.
  return run_statements(m, h, *statements, family->flavour, trimmed_password(spec.password));
}

dv::Expected<JsonText> drop_role(DbManager& m, const ConnectionHandle& h, const std::string& name) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  // Built from the flavour and the name; a refusal ends the command before anything is dropped.
  auto sql = dv::db::drop_role_statement(family->flavour, name);
  if (!sql) return dv::unexpected(std::move(sql).error());
  auto r = m.execute(h, *sql, std::nullopt);
  if (!r) return failed(r.error());
  return JsonText{dv::db::exec_result_to_json(*r)};
}

}  // namespace

void handle_save_user(InvokeRequest&& request) { bind<save_user, "handle", "spec">(std::move(request)); }
void handle_preview_user_ddl(InvokeRequest&& request) {
  bind<preview_user_ddl, "handle", "spec">(std::move(request));
}
void handle_drop_user(InvokeRequest&& request) { bind<drop_user, "handle", "user", "host">(std::move(request)); }
void handle_list_user_grants(InvokeRequest&& request) {
  bind<list_user_grants, "handle", "user", "host">(std::move(request));
}
void handle_list_roles(InvokeRequest&& request) { bind<list_roles, "handle">(std::move(request)); }
void handle_save_role(InvokeRequest&& request) { bind<save_role, "handle", "spec">(std::move(request)); }
void handle_drop_role(InvokeRequest&& request) { bind<drop_role, "handle", "name">(std::move(request)); }

}  // namespace dv::commands

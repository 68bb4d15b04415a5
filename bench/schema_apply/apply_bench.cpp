// The DDL apply path as apply_ddl_plan runs it, for run.sh:
//   plan DIALECT TABLES PLAN_FILE SQL_FILE   a generated design's plan, and its
//                                            statements as one script for the
//                                            server's own client
//   apply ENGINE TARGET PLAN_FILE            the plan read, applied, its report
//                                            written; exit 1 unless it succeeded
//   preflight FILE CREATES                   the preflight of CREATES create
//                                            statements against a SQLite file
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/event_sink.h"
#include "core/json/dump.h"
#include "core/json/writer.h"
#include "db/manager/manager.h"
#include "schema_apply/apply_engine.h"
#include "schema_apply/plan_preflight.h"
#include "schema_core/apply/apply_records.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_live/manager_session.h"
#include "support/bench_env.h"
#include "support/schema_samples.h"

namespace {

namespace sc = dv::schema_core;
using dv::profiles::EngineKind;

// execute_ddl_plan needs a sink to emit to. This one drops every name and payload and only adds
// one per event, so a run needs no receiver.
class CountingSink final : public dv::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override { ++events; }
  std::size_t events = 0;
};

// Returns 1 so that a caller can end with `return fail(...)`; main passes that value on as the
// exit status.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// One build_ddl_plan result goes out twice: as compact JSON, which the apply mode reads back, and
// as SQL text for the server's client. Both sides therefore run the same statements. A refused
// plan writes neither file.
int write_plan(const std::string& dialect, std::size_t tables, const std::string& plan_file,
               const std::string& sql_file) {
  auto plan = sc::build_ddl_plan(dv::test::plannable_schema(7, tables, dialect), dialect, {});
  if (!plan) return fail(sc::diagnostics_error_text(plan.error()));
  // The temporary stream closes at the end of this statement, so the plan file is complete before
  // the script is begun.
  std::ofstream(plan_file) << *dv::json::dump_compact(dv::json::write(*plan));
  std::ofstream sql(sql_file);
  // Ends a statement only where it lacks its semicolon: "SELECT 1" becomes "SELECT 1;", while a
  // text already ending in one gets just the newline.
  auto line = [&](const std::string& s) { sql << s << (s.ends_with(';') ? "\n" : ";\n"); };
  // A client runs the script from top to bottom, so the session lines must stand before the
  // statements that run under them.
  for (const auto& s : plan->pre_session) line(s);
  for (const auto& s : plan->statements) line(s.sql);
  std::fprintf(stderr, "%zu statements\n", plan->statements.size());
  return 0;
}

// Any engine word other than sqlite and mariadb selects PostgreSQL. The two server branches end
// the program with status 2 if a connection variable is missing; the SQLite branch reads no
// environment.
dv::profiles::SessionConfig profile_for(const std::string& engine, const std::string& target) {
  dv::profiles::SessionConfig p;
  if (engine == "sqlite") {
    p.id = "bench";
    p.name = "bench";
    p.db_type = EngineKind::Sqlite;
  } else if (engine == "mariadb") {
    p = dv::bench::server_profile(EngineKind::Mysql, "DV_MARIADB");
  } else {
    p = dv::bench::server_profile(EngineKind::Postgres, "DV_POSTGRES");
  }
  // Set after the branches because server_profile leaves the database unset. It is a file path for
  // SQLite and a database name for the servers.
  p.database = target;
  return p;
}

// The connection is opened before the plan is parsed, so an unreachable target is reported first
// even when the plan is bad as well.
int apply(const std::string& engine, const std::string& target, const std::string& plan_file) {
  std::stringstream text;
  text << std::ifstream(plan_file).rdbuf();
  dv::db::DbManager manager;
  auto h = manager.connect(profile_for(engine, target));
  if (!h) return fail(h.error().message());
  auto plan = sc::read_ddl_plan_arg(text.str());
  if (!plan) return fail(plan.error());
  auto options = sc::read_apply_options_arg(std::nullopt);
  CountingSink sink;
  // Only MariaDB is given the database again with the call. For SQLite and PostgreSQL it stays
  // empty, and the one in the profile stands.
  const dv::db::OptText db = engine == "mariadb" ? dv::db::OptText{target} : std::nullopt;
  auto report = dv::schema_apply::execute_ddl_plan(sink, manager, *h, db, *plan, *options);
  if (!report) return fail(report.error());
  auto reply = sc::write_apply_report(*report);
  // A report can come back for an apply that did not succeed. That case prints the whole report to
  // standard error, where success prints only its first 60 bytes.
  if (!report->success) return fail(*reply);
  std::printf("%s\n", reply->substr(0, 60).c_str());
  return 0;
}

// Every other create names an existing table, each twice (t0 and T0, ...).
int preflight(const std::string& file, std::size_t creates) {
  dv::db::DbManager manager;
  auto h = manager.connect(profile_for("sqlite", file));
  if (!h) return fail(h.error().message());
  sc::DdlPlan plan{.dialect = "sqlite", .pre_session = {}, .statements = {}, .transactional = true, .warnings = {}};
  for (std::size_t i = 0; i < creates; ++i) {
    // Odd i gives a new name; even i alternates the case over a shared number. So i = 4 gives t1,
    // 5 gives new5 and 6 gives T1, because 4 / 4 and 6 / 4 are both 1.
    const std::string name = i % 2 ? "new" + std::to_string(i) : (i % 4 ? "T" : "t") + std::to_string(i / 4);
    // seq counts from 1 while i counts from 0. The SQL text stays empty: kind and the quoted,
    // qualified object carry the name to be checked.
    plan.statements.push_back({.seq = static_cast<std::uint32_t>(i + 1), .kind = "create_table",
                               .object = "\"main\".\"" + name + "\"", .sql = "", .undo_sql = std::nullopt,
                               .destructive = false});
  }
  dv::schema_live::ManagerSession session(manager, *h);
  auto r = dv::schema_apply::preflight_apply(session, plan, {}, std::nullopt);
  if (!r) return fail(r.error());
  // Conflicts are the expected result here, so the exit status is 0 whatever their number.
  std::printf("%zu conflicts\n", r->conflicts.size());
  return 0;
}

}  // namespace

// The mode word and the argument count must both match, or the usage text and status 2 follow.
// argc includes the program's name, so plan with its four arguments needs 6.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "plan" && argc == 6) return write_plan(argv[2], std::stoul(argv[3]), argv[4], argv[5]);
  if (mode == "apply" && argc == 5) return apply(argv[2], argv[3], argv[4]);
  if (mode == "preflight" && argc == 4) return preflight(argv[2], std::stoul(argv[3]));
  std::fprintf(stderr, "usage: %s plan DIALECT TABLES PLAN SQL | apply ENGINE TARGET PLAN | preflight FILE N\n",
               argv[0]);
  return 2;
}

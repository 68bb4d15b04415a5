/*
 * Writes an SQL script that rebuilds the chosen tables, views, routines, events and triggers, or
 * only their structure or the rows. write_sql_dump() makes one DumpWriter per call; its run()
 * settles the server family and the options, reads the table definitions, then writes head, tables
 * with rows, late foreign keys, the other objects and the foot, in that order. Text goes straight
 * to the sink, so a later failure has to clear it. An unreadable table definition fails the dump,
 * while an unreadable view or routine leaves a comment line and the dump goes on.
 */
#include "dump/sql_dump.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "db/cell_sinks.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "dump/insert_batches.h"
#include "export/cells/cell_values.h"
#include "export/transfer/identity_steps.h"
#include "export/transfer/source_pages.h"
#include "export/transfer/target_ddl.h"

namespace dv::dump {

using dv::db::EngineKind;
using dv::db::ServerFlavour;

// The last line is ended too, so the next block starts on a fresh line: "a" and "b" give "a\nb\n".
// No lines give an empty text, not a blank line.
std::string join_dump_lines(const std::vector<std::string>& lines, std::string_view le) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += le;
    out += lines[i];
  }
  if (!lines.empty()) out += le;
  return out;
}

// A selection wins outright, even an empty one; TABLES counts only when there is none.
DumpSelection dump_lists(std::vector<std::string> tables, std::optional<DumpSelection> selection) {
  if (selection) return std::move(*selection);
  DumpSelection out;
  out.tables = std::move(tables);
  return out;
}

namespace {

bool mysql_family(ServerFlavour f) { return f == ServerFlavour::Mysql || f == ServerFlavour::Mariadb; }

// Names and error texts inside a comment line stay on that line.
std::string one_line(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = dv::text::ascii_upper(c);
  return out;
}

// Trims first so that a semicolon followed by blanks is not doubled. An empty text becomes a lone
// ";".
std::string with_semicolon(std::string_view s) {
  std::string out(dv::text::trim(s));
  if (out.empty() || out.back() != ';') out += ';';
  return out;
}

// "END;;" becomes "END", but a blank at the end stops the loop at once, so callers trim the text
// before they pass it.
std::string without_trailing_semicolons(std::string_view s) {
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  return std::string(s);
}

// Good for one run: the counters and the settings derived from the options are not reset. The
// constructor keeps references, so what it is given must outlive the writer.
class DumpWriter {
 public:
  DumpWriter(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& database,
             const DumpSelection& lists, const DumpOptions& o, dv::EventSink& events, ScriptSink& out)
      : m_(m), h_(h), db_(database), lists_(lists), o_(o), events_(events), out_(out) {}

  dv::Expected<void> run() {
    auto kind = m_.lookup_engine_kind(h_.session_id);
    if (!kind) return dv::unexpected(dv::db::format_db_error(kind.error()));
    kind_ = *kind;
    // kind_ decides which catalogue queries are sent, family_ which SQL dialect is written; MySQL
    // and MariaDB, for one, are told apart only by the latter.
    family_ = dv::db::detect_server_flavour(kind_, h_.server_version).first;
    le_ = o_.line_ending == "\r\n" ? "\r\n" : "\n";
    // Firebird 3 refuses a multi-row VALUES list.
    batch_ = family_ == ServerFlavour::Firebird ? 1 : std::max<std::uint64_t>(o_.insert_batch_size, 1);
    total_ = lists_.tables.size() + lists_.views.size() + lists_.routines.size() + lists_.triggers.size() +
             lists_.events.size();
    structure_ = o_.content != DumpContent::DataOnly;
    // These families check a foreign key when it is created: the keys come
    // after every table's rows, so the tables may load in any order.
    keys_after_ = structure_ && (family_ == ServerFlavour::Postgresql || family_ == ServerFlavour::Mssql ||
                                 family_ == ServerFlavour::Firebird);
    // With the keys added last, tables already at the target may still refer to each other, so all
    // are dropped up front in a safe order. Firebird is left out because it has no DROP ... IF
    // EXISTS.
    drops_first_ = keys_after_ && o_.drop_table && family_ != ServerFlavour::Firebird;

    // All definitions are read before the first text is written: the drop order and the referenced
    // indexes need the whole set, and a missing table is found early.
    std::vector<dv::db::TableDef> defs;
    defs.reserve(lists_.tables.size());
    for (const auto& t : lists_.tables) {
      auto def = m_.get_table_def(h_, db_, t);
      if (!def) return failed(dv::db::format_db_error(def.error()));
      // A definition without columns is taken to mean that the table does not exist.
      if (def->columns.empty()) return failed(std::string(export_::kSourceTableMissing));
      defs.push_back(std::move(*def));
    }

    opening(defs);
    for (std::size_t i = 0; i < defs.size(); ++i) {
      if (auto e = table(lists_.tables[i], defs[i], defs)) return failed(*e);
      // Also catches a cancel during a dump without rows, where no batcher asks the sink.
      if (out_.halted()) return failed(out_.halt_reason());
    }
    if (keys_after_) {
      std::vector<std::string> lines;
      for (const auto& def : defs) {
        for (auto& s : export_::foreign_key_statements(def, family_, o_.schema)) lines.push_back(std::move(s));
      }
      put(lines);
    }
    if (structure_) {
      // These come after every row is loaded, triggers last, so the INSERTs above cannot fire a
      // trigger that this script creates.
      for (const auto& v : lists_.views) view(v);
      for (const auto& r : lists_.routines) body(r.name, r.routine_type, kRoutineTexts);
      for (const auto& e : lists_.events) body(e, "event", kEventTexts);
      for (const auto& t : lists_.triggers) body(t, "trigger", kTriggerTexts);
    }
    // The objects above are written without asking the sink, so a halt among them is caught here,
    // before the closing lines.
    if (out_.halted()) return failed(out_.halt_reason());
    closing();
    return {};
  }

 private:
  // Format texts for body(), filled in through fmt::runtime: the compiler does not check them, and
  // too few arguments throw at run time. The routine failure text takes name, type and error, the
  // other two only name and error.
  struct BodyTexts {
    bool routine;                // the kind's name comes from the routine type
    std::string_view failure;    // name, error
    std::string_view comment;    // name (routines: type, name)
    std::string_view drop;       // the DROP keyword
    std::string_view label;      // name (routines: type, name)
  };
  static constexpr BodyTexts kRoutineTexts{true, "\n-- HATA: `{}` {} tanımı okunamadı: {}\n", "-- {} yapısı: {}", "",
                                           "{}: {}"};
  static constexpr BodyTexts kEventTexts{false, "\n-- HATA: `{}` olay tanımı okunamadı: {}\n", "-- Olay yapısı: {}",
                                         "EVENT", "event: {}"};
  static constexpr BodyTexts kTriggerTexts{false, "\n-- HATA: `{}` tetikleyici tanımı okunamadı: {}\n",
                                           "-- Tetikleyici yapısı: {}", "TRIGGER", "trigger: {}"};

  // Empties the sink, so a caller never gets half a script. The message is built before the call,
  // so clearing cannot change the halt reason.
  dv::Unexpected<std::string> failed(std::string text) {
    out_.clear();
    return dv::unexpected(std::move(text));
  }

  void put(std::string_view text) { out_.put(text); }
  void put(const std::vector<std::string>& lines) { out_.put(join_dump_lines(lines, le_)); }
  void line(std::string_view text) {
    out_.put(text);
    out_.put(le_);
  }

  std::string q(std::string_view name) const { return dv::db::quote_identifier_by_family(family_, name); }
  std::string qn(std::string_view name) const { return export_::qualified_table_name(family_, name, o_.schema); }
  // lit(): the content of the family's string literal, quotes left out.
  std::string lit_inner(std::string_view s) const {
    // Relies on a quote of one character at each end: a'b comes back as 'a''b' and leaves here as
    // a''b. The callers put their own quotes around it.
    const std::string t = dv::db::quote_literal_doubled(family_, s);
    return t.substr(1, t.size() - 2);
  }

  // Called for objects whose definition could not be read as well, so the count moves on past a
  // failed view or routine.
  void progress(std::string label) {
    ++index_;
    events_.emit("dump-progress", dv::json::write(DumpProgress{std::move(label), index_, total_}));
  }

  // Session settings come first, then the start of the transaction, then the drops. On PostgreSQL
  // and SQL Server a rollback therefore brings the dropped tables back too.
  void opening(const std::vector<dv::db::TableDef>& defs) {
    std::vector<std::string> lines;
    if (o_.add_comments) {
      lines.push_back("-- dravolin SQL dökümü (Korimba döküm düzeninde)" + le_ +
                      fmt::format("-- {} nesne aktarılıyor", total_));
    }
    if (mysql_family(family_)) {
      // The keys stay off while the tables load in list order, comments or not.
      if (o_.add_comments)
        lines.emplace_back("/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT, CHARACTER_SET_CLIENT=utf8mb4 */;");
      // MySQL runs the text in such a comment if its version is at least the number given. The old
      // value stays in a session variable for closing() to restore, so both must test the same
      // options.
      lines.emplace_back("/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;");
      if (o_.add_comments) {
        // Under this mode a 0 stored in an AUTO_INCREMENT column loads as 0 instead of drawing the
        // next number.
        lines.emplace_back("/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;");
        lines.emplace_back("/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;");
      }
    }
    if (o_.use_transaction) {
      // isql knows no BEGIN.
      lines.emplace_back(mysql_family(family_)              ? "START TRANSACTION;"
                         : family_ == ServerFlavour::Mssql    ? "BEGIN TRANSACTION;"
                         : family_ == ServerFlavour::Firebird ? "SET TRANSACTION;"
                                                              : "BEGIN;");
    }
    if (drops_first_) {
      for (const auto* def : children_first(defs)) lines.push_back("DROP TABLE IF EXISTS " + qn(def->name) + ";");
    }
    put(lines);
  }

  // A table that another listed table refers to is dropped after it.
  static std::vector<const dv::db::TableDef*> children_first(const std::vector<dv::db::TableDef>& defs) {
    std::vector<const dv::db::TableDef*> left;
    for (const auto& d : defs) left.push_back(&d);
    std::vector<const dv::db::TableDef*> out;
    // Each pass takes the first table that no other remaining one refers to, then starts over. If
    // orders refers to customers, customers is held back while orders is left; orders goes out
    // first, then customers.
    while (!left.empty()) {
      bool moved = false;
      for (std::size_t i = 0; i < left.size(); ++i) {
        bool referenced = false;
        for (const auto* other : left) {
          // A table's key to itself does not count, or the table could never be taken.
          if (other == left[i]) continue;
          for (const auto& fk : other->foreign_keys) {
            if (fk.referenced_table == left[i]->name) referenced = true;
          }
        }
        if (!referenced) {
          out.push_back(left[i]);
          left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
          moved = true;
          break;
        }
      }
      // A cycle: the rest in list order.
      if (!moved) {
        out.insert(out.end(), left.begin(), left.end());
        break;
      }
    }
    return out;
  }

  // The indexes of DEF that are not unique but that a listed table's foreign
  // key refers to: InnoDB wants the referenced columns to begin an index, or
  // refuses the key (1005).
  static std::vector<std::string> referenced_indexes(const dv::db::TableDef& def,
                                                     const std::vector<dv::db::TableDef>& defs) {
    // Order matters: an index on (a, b, c) begins with (a, b) but not with (b). The size test
    // comes first because std::equal reads as many index columns as are wanted.
    const auto begins = [](const dv::db::IndexDef& ix, const std::vector<std::string>& columns) {
      return ix.columns.size() >= columns.size() && std::equal(columns.begin(), columns.end(), ix.columns.begin());
    };
    std::vector<std::string> out;
    for (const auto& other : defs) {
      for (const auto& fk : other.foreign_keys) {
        if (fk.referenced_table != def.name || fk.referenced_columns.empty()) continue;
        const auto& ixs = def.indexes;
        const auto& wanted = fk.referenced_columns;
        // A unique index that begins with the wanted columns already serves the key, so no other
        // is named for it.
        if (std::any_of(ixs.begin(), ixs.end(), [&](const auto& i) { return i.unique && begins(i, wanted); }))
          continue;
        const auto ix = std::find_if(ixs.begin(), ixs.end(),
                                     [&](const auto& i) { return !i.unique && begins(i, wanted); });
        // Several keys may refer to the same columns; the index is named once, or the CREATE would
        // be given it twice.
        if (ix != ixs.end() && std::find(out.begin(), out.end(), ix->name) == out.end()) out.push_back(ix->name);
      }
    }
    return out;
  }

  // Gives the error text, or nothing on success. LISTED is the name as selected and is used for
  // reading; the script uses the name in DEF.
  std::optional<std::string> table(const std::string& listed, const dv::db::TableDef& def,
                                   const std::vector<dv::db::TableDef>& defs) {
    if (o_.add_comments) line("-- Tablo yapısı: " + one_line(def.name));
    if (structure_) {
      // Only for families whose tables were not dropped in opening(). Firebird relies on the
      // Recreate head instead.
      if (o_.drop_table && !drops_first_ && family_ != ServerFlavour::Firebird)
        line("DROP TABLE IF EXISTS " + qn(def.name) + ";");
      export_::TargetTableLayout layout;
      layout.line_ending = le_;
      layout.schema = o_.schema;
      layout.head = o_.drop_table ? export_::CreateHead::Recreate : export_::CreateHead::IfMissing;
      // Keys stand inside the CREATE only where run() does not add them after the rows; otherwise
      // they would be written twice.
      layout.foreign_keys = !keys_after_;
      if (mysql_family(family_)) layout.indexes = referenced_indexes(def, defs);
      // Source and target are the same family, since the script is meant for the kind of server it
      // was read from.
      auto create = export_::build_target_create_table(def, family_, family_, layout);
      if (!create) return create.error();
      line(*create);
    }
    if (o_.content != DumpContent::StructureOnly) {
      if (auto e = rows(listed, def)) return e;
    }
    progress(listed);
    return std::nullopt;
  }

  // Reads one table and writes its INSERTs, then what the server needs after explicit key values.
  // Gives the error text or nothing; a table without rows adds nothing to the script.
  std::optional<std::string> rows(const std::string& listed, const dv::db::TableDef& def) {
    export_::SourcePager pager(m_, h_, db_, listed, family_, def);
    const std::vector<std::string> identities = export_::identity_columns(def);
    const std::string table = qn(def.name);
    // SQL Server refuses explicit identity values until this is switched on. It goes in as the
    // batcher's first text, so it appears only if a row follows.
    const std::string first = family_ == ServerFlavour::Mssql && !identities.empty()
                                  ? export_::identity_insert_statement(table, true) + ";" + le_
                                  : std::string();
    InsertBatches batches(out_, family_, le_, batch_);
    // Only a hint for the sink's memory; an estimate of 0 means that no hint is given.
    batches.expect_rows(estimated_rows(listed));
    const auto start = [&](const auto& columns) {
      std::string list;
      for (const auto& c : columns) {
        if (!list.empty()) list += ", ";
        list += q(c.name);
      }
      batches.start("INSERT INTO " + table + " (" + list + ") VALUES", first);
    };
    // The server computes a generated column again, and refuses a value
    // for it.
    const auto computed = [&](std::string_view name) {
      // Looked up by name, as the page's columns may not match the definition's by position. A
      // column the definition does not know counts as a plain one.
      for (const auto& c : def.columns) {
        if (c.name == name) return export_::keeps_computed(c, family_, family_);
      }
      return false;
    };
    if (kind_ == EngineKind::Mysql) {
      // The values go from the client's buffers into the script: one
      // streamed SELECT, no cell held.
      std::vector<dv::db::ColumnDef> written;
      std::vector<std::string> charsets;
      std::string list;
      for (const auto& c : def.columns) {
        // The select list, the head's columns and the charsets leave out the same columns, so
        // value, name and charset stay in step by position.
        if (export_::keeps_computed(c, family_, family_)) continue;
        list += list.empty() ? "" : ", ";
        list += q(c.name);
        written.push_back(c);
        charsets.push_back(c.charset.value_or(""));
      }
      // Set before the query runs, since the values reach the batcher while it is being read.
      batches.charsets(std::move(charsets));
      start(written);
      std::string sql = "SELECT " + list + " FROM " + q(db_) + "." + q(listed);
      if (!pager.order_by().empty()) sql += " ORDER BY " + pager.order_by();
      auto read = m_.run_query_values(h_, sql, db_, batches);
      // Asked before the read's own error: a halt may itself break off the read, and the user
      // should see why it was stopped.
      if (out_.halted()) return out_.halt_reason();
      if (!read) return dv::db::format_db_error(read.error());
    } else {
      bool started = false;
      // Filled from the first page and used for all later ones, which must bring the same columns
      // in the same order.
      std::vector<bool> skipped;
      auto read = pager.each_page([&](dv::db::QueryResult& page) -> std::optional<std::string> {
        if (!started) {
          started = true;
          std::vector<dv::db::ColumnMeta> written;
          for (const auto& c : page.columns) {
            skipped.push_back(computed(c.name));
            if (skipped.back()) continue;
            // The index counts written columns, not those of the page: with a computed column
            // first and the identity second, it is 0. Only the first identity column is watched.
            if (!identities.empty() && c.name == identities.front()) batches.watch(written.size());
            written.push_back(c);
          }
          if (page.columns.empty()) start(def.columns);
          else start(written);
        }
        for (const auto& row : page.rows) {
          for (std::size_t i = 0; i < row.size(); ++i) {
            // With no column list on the first page SKIPPED is empty, and every cell is written.
            if (i >= skipped.size() || !skipped[i]) dv::db::hand_cell(row[i], batches);
          }
          batches.end_row();
        }
        // A returned text ends the paging and becomes the result of rows().
        if (out_.halted()) return out_.halt_reason();
        return std::nullopt;
      });
      if (read) return read;
    }
    // Ends the last statement, which may be short: 600 rows at 250 a statement give 250, 250 and
    // 100. It must come before the lines below, which go to the same sink.
    batches.finish();
    const bool any = batches.rows() > 0;
    const std::optional<std::int64_t> identity_max = batches.largest();
    // Without rows nothing was switched on, and no number has been used up, so there is nothing to
    // undo or move.
    if (!any) return std::nullopt;
    // isql runs DDL in a transaction of its own, which cannot alter a table
    // that holds rows not yet committed: the restart and the keys wait.
    if (family_ == ServerFlavour::Firebird) line("COMMIT;");
    // A session may have this on for one table at a time, so it is switched off before the next
    // table needs it.
    if (family_ == ServerFlavour::Mssql && !identities.empty())
      line(export_::identity_insert_statement(table, false) + ";");
    // Explicit values do not advance a PostgreSQL sequence; without this the next insert could
    // draw a number already in use.
    if (family_ == ServerFlavour::Postgresql) {
      for (const auto& c : identities) line(export_::postgres_sequence_resync(table, c) + ";");
    }
    // Without a largest value, as when the column held no integers, there is no number to restart
    // from. Ids 3, 9 and 5 pass on 9.
    if (family_ == ServerFlavour::Firebird && identity_max)
      line(export_::firebird_identity_restart(table, identities.front(), *identity_max) + ";");
    return std::nullopt;
  }

  // The server's guess at a table's rows (MySQL and PostgreSQL keep one);
  // 0 when it has none.
  std::uint64_t estimated_rows(const std::string& table) {
    std::string sql;
    if (kind_ == EngineKind::Mysql) {
      sql = "SELECT TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + lit_inner(db_) +
            "' AND TABLE_NAME = '" + lit_inner(table) + "'";
    } else if (kind_ == EngineKind::Postgres) {
      // The name is quoted as an identifier inside the literal, so its case is kept. to_regclass
      // gives NULL for an unknown table instead of an error.
      sql = "SELECT reltuples::bigint FROM pg_class WHERE oid = to_regclass('" + lit_inner(q(table)) + "')";
    } else {
      return 0;
    }
    auto r = m_.run_query(h_, sql, db_);
    if (!r || r->rows.empty() || r->rows[0].empty()) return 0;
    const auto* n = std::get_if<std::int64_t>(&r->rows[0][0]);
    // PostgreSQL may report -1 for a table it has not analysed yet; that becomes 0 instead of a
    // huge unsigned number.
    return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
  }

  // One text cell of the first row. A failed query, no row, NULL and a cell of another type all
  // give nothing, so a caller can simply try its next query.
  std::optional<std::string> query_text(const std::string& sql, bool second_cell = false) {
    auto r = m_.run_query(h_, sql, db_);
    if (!r || r->rows.empty()) return std::nullopt;
    const auto& row = r->rows[0];
    // SHOW CREATE gives the object's name in the first cell and the statement in the second.
    const std::size_t at = second_cell ? 1 : 0;
    if (row.size() <= at) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&row[at])) return *s;
    if (second_cell) {
      // If the second cell is no text, the statement is looked for by its column name, in any
      // case.
      for (std::size_t i = 0; i < r->columns.size() && i < row.size(); ++i) {
        if (dv::text::ascii_iequals(r->columns[i].name, "CREATE VIEW")) {
          if (const auto* s = std::get_if<std::string>(&row[i])) return *s;
          break;
        }
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> view_definition(const std::string& v) {
    switch (kind_) {
      case EngineKind::Mysql: {
        if (auto t = query_text("SHOW CREATE VIEW " + q(db_) + "." + q(v), true)) return t;
        if (auto t = query_text("SHOW CREATE TABLE " + q(db_) + "." + q(v), true)) return t;
        // Last resort: this view holds only the SELECT, so the CREATE is put in front here,
        // without the options SHOW CREATE would give.
        if (auto t = query_text("SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = '" +
                                lit_inner(db_) + "' AND TABLE_NAME = '" + lit_inner(v) + "'"))
          return "CREATE VIEW " + q(v) + " AS\n" + *t;
        return std::nullopt;
      }
      case EngineKind::Mssql: {
        // NAME is an SQL expression, not a bare name: either a literal with schema and view quoted
        // inside it, or one that has the server put its current schema in front.
        std::string name;
        if (o_.schema && !o_.schema->empty()) {
          name = dv::db::quote_literal_doubled(family_, q(*o_.schema) + "." + q(v), true);
        } else {
          name = "QUOTENAME(SCHEMA_NAME()) + N'.' + " + dv::db::quote_literal_doubled(family_, q(v), true);
        }
        return query_text("SELECT OBJECT_DEFINITION(OBJECT_ID(" + name + "))");
      }
      case EngineKind::Postgres: {
        std::string name;
        if (o_.schema && !o_.schema->empty()) {
          name = dv::db::quote_literal_doubled(family_, q(*o_.schema) + "." + q(v));
        } else {
          name = "(quote_ident(current_schema()) || '.' || " + dv::db::quote_literal_doubled(family_, q(v)) + ")";
        }
        // The cast to regclass reads the text as an identifier, so the quotes inside the literal
        // keep mixed case. Only the SELECT comes back, hence the CREATE added below.
        auto t = query_text("SELECT pg_get_viewdef(" + name + "::regclass, true)");
        if (!t) return std::nullopt;
        return "CREATE OR REPLACE VIEW " + q(v) + " AS\n" + without_trailing_semicolons(dv::text::trim(*t)) + ";";
      }
      case EngineKind::Sqlite:
        // SQLite keeps the whole CREATE VIEW statement as it was entered, so nothing is added.
        return query_text("SELECT sql FROM sqlite_master WHERE type = 'view' AND name = '" + lit_inner(v) + "'");
      case EngineKind::Interbase: {
        // Firebird stores unquoted names in upper case, so the catalogue is searched for that
        // form.
        std::string upper_name = upper(v);
        auto t = query_text("SELECT RDB$VIEW_SOURCE FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" +
                            lit_inner(upper_name) + "'");
        if (!t) return std::nullopt;
        // The catalogue holds only the view's SELECT. RECREATE stands in for the DROP that view()
        // leaves out for this family.
        return std::string(o_.drop_table ? "RECREATE VIEW " : "CREATE VIEW ") + q(v) + " AS\n" + *t;
      }
    }
    return std::nullopt;
  }

  // Has no error to return: a definition that cannot be read becomes an SQL comment in the script,
  // written even when comments are off.
  void view(const std::string& v) {
    auto def = view_definition(v);
    if (!def) {
      const std::string name = one_line(v);
      put(fmt::format("\n-- HATA: `{}` görünümünün DDL tanımı okunamadı: {}\n", name,
                      fmt::format("`{}` görünümünün DDL tanımı okunamadı", name)));
    } else {
      std::vector<std::string> lines;
      if (o_.add_comments) lines.push_back("-- Görünüm yapısı: " + one_line(v));
      if (o_.drop_table && family_ != ServerFlavour::Firebird) lines.push_back("DROP VIEW IF EXISTS " + qn(v) + ";");
      statement_block(lines, with_semicolon(*def));
      put(lines);
    }
    progress("view: " + v);
  }

  // SQL Server takes a view, routine or trigger only alone in its batch.
  void statement_block(std::vector<std::string>& lines, std::string text) {
    // Cuts off the comment and DROP lines above; the GO after the text keeps the next statement
    // out of its batch.
    if (family_ == ServerFlavour::Mssql) lines.emplace_back("GO");
    lines.push_back(std::move(text));
    if (family_ == ServerFlavour::Mssql) lines.emplace_back("GO");
  }

  // Shared by routines, events and triggers, with T holding their wording. As in view(), a failed
  // read leaves a comment line and the dump goes on.
  void body(const std::string& name, const std::string& type, const BodyTexts& t) {
    auto def = m_.get_routine_def(h_, db_, type, name);
    if (!def) {
      const std::string error = one_line(dv::db::format_db_error(def.error()));
      if (t.routine) {
        put(fmt::format(fmt::runtime(t.failure), one_line(name), one_line(type), error));
      } else {
        put(fmt::format(fmt::runtime(t.failure), one_line(name), error));
      }
    } else {
      const std::string kind = upper(type);
      const std::string s(dv::text::trim(def->definition));
      std::vector<std::string> lines;
      if (o_.add_comments) {
        lines.push_back(t.routine ? fmt::format(fmt::runtime(t.comment), one_line(kind), one_line(name))
                                  : fmt::format(fmt::runtime(t.comment), one_line(name)));
      }
      // Firebird 3 has no DROP ... IF EXISTS.
      if (o_.drop_table && family_ != ServerFlavour::Firebird)
        lines.push_back("DROP " + (t.routine ? kind : std::string(t.drop)) + " IF EXISTS " + qn(name) + ";");
      if (mysql_family(family_)) {
        // A body holds semicolons of its own, at which the mysql client would cut it, so the
        // delimiter changes for one statement: "... END;" is written as "... END //".
        lines.emplace_back("DELIMITER //");
        lines.push_back(without_trailing_semicolons(s) + " //");
        lines.emplace_back("DELIMITER ;");
      } else if (family_ == ServerFlavour::Firebird) {
        // isql ends a statement at ";" unless told otherwise.
        lines.emplace_back("SET TERM ^ ;");
        lines.push_back(without_trailing_semicolons(s) + "^");
        // At this point "^" still ends a statement, so the line that brings ";" back must end with
        // "^" itself.
        lines.emplace_back("SET TERM ; ^");
      } else {
        statement_block(lines, with_semicolon(s));
      }
      put(lines);
    }
    progress(t.routine ? fmt::format(fmt::runtime(t.label), type, name) : fmt::format(fmt::runtime(t.label), name));
  }

  // Mirrors opening(): the transaction is committed first, then the session settings go back to
  // their saved values under the same conditions.
  void closing() {
    std::vector<std::string> lines;
    if (o_.use_transaction) lines.emplace_back("COMMIT;");
    if (mysql_family(family_)) {
      // A saved variable that was never set reads as NULL, which the setting would refuse; IFNULL
      // puts a usable value in its place.
      if (o_.add_comments) lines.emplace_back("/*!40101 SET SQL_MODE=IFNULL(@OLD_SQL_MODE, '') */;");
      lines.emplace_back("/*!40014 SET FOREIGN_KEY_CHECKS=IFNULL(@OLD_FOREIGN_KEY_CHECKS, 1) */;");
      if (o_.add_comments) {
        lines.emplace_back("/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;");
        lines.emplace_back("/*!40111 SET SQL_NOTES=IFNULL(@OLD_SQL_NOTES, 1) */;");
      }
    }
    put(lines);
  }

  dv::db::DbManager& m_;
  const dv::db::ConnectionHandle& h_;
  const std::string& db_;
  const DumpSelection& lists_;
  const DumpOptions& o_;
  dv::EventSink& events_;
  ScriptSink& out_;

  // Placeholders until run() sets them; q(), qn() and lit_inner() depend on family_, so they give
  // the right quoting only after that.
  EngineKind kind_ = EngineKind::Sqlite;
  ServerFlavour family_ = ServerFlavour::Sqlite;
  std::string le_ = "\n";
  std::uint64_t batch_ = 250;
  std::uint64_t total_ = 0;
  std::uint64_t index_ = 0;
  bool structure_ = true;
  bool keys_after_ = false;
  bool drops_first_ = false;
};

}  // namespace

// On success OUT holds the whole script, but a ScriptFile still needs its finish() before the file
// appears at its path. On an error nothing of this dump is left in OUT.
dv::Expected<void> write_sql_dump(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                  const std::string& database, const DumpSelection& lists,
                                  const DumpOptions& options, dv::EventSink& events, ScriptSink& out) {
  return DumpWriter(manager, handle, database, lists, options, events, out).run();
}

}  // namespace dv::dump

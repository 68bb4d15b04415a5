// The list and batch procedures and the two supporting tables.
#include "core/text/join.h"
#include "db/quoting/quoting.h"
#include "procgen/crud/crud_statements.h"

namespace dv::procgen::crud {

namespace {

// TEXT as the inside of a MySQL literal: backslashes, then quotes doubled.
std::string literal_inside(std::string_view text) {
  std::string out;
  dv::db::append_literal_inside_doubled(out, dv::db::ServerFlavour::Mysql, text);
  return out;
}

// Spells out each column, since SELECT * would leave invisible ones out of the result.
std::string column_list(const CrudSettings& s) {
  std::vector<std::string> names;
  for (const auto& c : s.columns) names.push_back(db::quote_identifier_by_family(db::ServerFlavour::Mysql, c.name));
  return dv::text::join_texts(names, ", ");
}

// The keys come in table order, as resolve_crud_settings collects them, which can differ from the
// column order inside the primary key.
std::string key_list(const CrudSettings& s) {
  std::vector<std::string> names;
  for (std::size_t k : s.keys)
    names.push_back(db::quote_identifier_by_family(db::ServerFlavour::Mysql, s.columns[k].name));
  return dv::text::join_texts(names, ", ");
}

}  // namespace

// Needs s.error_log_table to be set; build_crud_preview tests it before calling. IF NOT EXISTS
// leaves a table of that name as it is, whatever columns it has.
std::string build_error_log_table_statement(const CrudSettings& s) {
  return "CREATE TABLE IF NOT EXISTS " + s.db + "." +
         db::quote_identifier_by_family(db::ServerFlavour::Mysql, *s.error_log_table) +
         " (\n"
         "  `id` BIGINT NOT NULL AUTO_INCREMENT,\n"
         "  `procedure_name` VARCHAR(128) NOT NULL,\n"
         "  `sqlstate` CHAR(5) NOT NULL,\n"
         "  `errno` INT NOT NULL,\n"
         "  `message` TEXT NULL,\n"
         "  `db_user` VARCHAR(128) NOT NULL,\n"
         "  `created_at` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
         "  PRIMARY KEY (`id`),\n"
         "  KEY `idx_error_log_created` (`created_at`)\n"
         ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;";
}

// LIKE copies the column definitions and indexes, generated columns and primary key included, so
// the batch procedure can name the same columns on both sides. An archive table that already
// exists keeps its own layout. Needs s.archive_table to be set.
std::string build_archive_table_statement(const CrudSettings& s) {
  return "CREATE TABLE IF NOT EXISTS " + s.db + "." +
         db::quote_identifier_by_family(db::ServerFlavour::Mysql, *s.archive_table) + " LIKE " + s.db + "." + s.tbl +
         ";";
}

// Writes a procedure that assembles its SELECT at run time. Values travel through ? markers, while
// the sort column and direction, which cannot be bound, are picked from fixed texts.
dv::Expected<CrudProcedure> build_list_procedure(const CrudSettings& s) {
  std::vector<std::string> params{"IN `p_search` VARCHAR(255)"};
  for (std::size_t f : s.filters) {
    auto d = crud_param_declaration(s.columns[f]);
    if (!d) return dv::unexpected(std::move(d).error());
    params.push_back(std::move(*d));
  }
  for (const char* p : {"IN `p_sort` VARCHAR(64)", "IN `p_dir` VARCHAR(4)", "IN `p_limit` INT", "IN `p_offset` INT"})
    params.emplace_back(p);

  std::vector<std::string> search;
  for (const auto& c : s.columns)
    if (is_search(c)) search.push_back(db::quote_identifier_by_family(db::ServerFlavour::Mysql, c.name));
  // A NULL or empty search matches each row. CONCAT_WS skips NULL columns, where CONCAT would turn
  // the whole text NULL and lose the row. With no searchable column, 1 = 1 keeps the WHERE valid
  // for the conditions appended below.
  std::string where = " WHERE ";
  where += search.empty() ? "1 = 1"
                          : "(? IS NULL OR ? = '' OR CONCAT_WS(' ', " + dv::text::join_texts(search, ", ") +
                                ") LIKE CONCAT('%', ?, '%'))";
  if (s.soft_delete) where += " AND " + active_condition(s);
  // EXECUTE ... USING accepts only user variables, so each parameter is first copied into an @drv_
  // one. The entries of bound must follow the order of the ? markers in the final text: search,
  // filters, limit, offset.
  std::vector<std::string> filters, settings, bound;
  if (!search.empty()) {
    settings.push_back("SET @drv_search = p_search;");
    // One entry for each of the three ? markers in the search condition.
    bound.insert(bound.end(), 3, "@drv_search");
  }
  // A NULL filter parameter switches its condition off, which takes two markers per filter. The
  // variable is numbered by its position in s.filters, so the first is @drv_filter_0 whatever the
  // column is called.
  for (std::size_t i = 0; i < s.filters.size(); ++i) {
    const auto& c = s.columns[s.filters[i]];
    filters.push_back("(? IS NULL OR " + db::quote_identifier_by_family(db::ServerFlavour::Mysql, c.name) + " = ?)");
    const std::string var = "@drv_filter_" + std::to_string(i);
    settings.push_back("SET " + var + " = " + db::quote_identifier_by_family(db::ServerFlavour::Mysql, "p_" + c.name) +
                       ";");
    bound.insert(bound.end(), 2, var);
  }
  if (!filters.empty()) where += " AND " + dv::text::join_texts(filters, " AND ");
  // A p_limit of NULL gives 100, 0 gives 1 and 5000 gives 1000; a negative offset becomes 0. With
  // searchable columns and two filters, bound ends up with 3 + 4 + 2 = 9 entries.
  settings.emplace_back("SET @drv_limit = LEAST(GREATEST(COALESCE(p_limit, 100), 1), 1000);");
  settings.emplace_back("SET @drv_offset = GREATEST(COALESCE(p_offset, 0), 0);");
  bound.emplace_back("@drv_limit");
  bound.emplace_back("@drv_offset");

  std::vector<std::string> cases;
  // p_sort is only compared with known names and never joins the SQL text itself. A column called
  // name gives WHEN 'name' THEN '`name`': the identifier is quoted first, then wrapped as a
  // literal.
  for (std::size_t f : s.sorts) {
    const std::string& name = s.columns[f].name;
    cases.push_back("WHEN " + db::quote_literal_doubled(db::ServerFlavour::Mysql, name) + " THEN " +
                    db::quote_literal_doubled(db::ServerFlavour::Mysql,
                                              db::quote_identifier_by_family(db::ServerFlavour::Mysql, name)));
  }
  // An unknown or NULL p_sort falls through to the first key column.
  cases.push_back("ELSE " + db::quote_literal_doubled(db::ServerFlavour::Mysql,
                                                      db::quote_identifier_by_family(db::ServerFlavour::Mysql,
                                                                                     s.columns[s.keys.front()].name)));

  std::string body = "SET v_sort = CASE p_sort " + dv::text::join_texts(cases, " ") + " END;\n";
  body += "  SET v_dir = IF(LOWER(COALESCE(p_dir, 'asc')) = 'desc', 'DESC', 'ASC');\n";
  // The condition sits inside a literal of the procedure, so its own quotes are doubled: LIKE
  // CONCAT('%', ?, '%') is written LIKE CONCAT(''%'', ?, ''%'').
  body += "  SET v_where = CONCAT('" + literal_inside(where) + "', '');\n";
  for (const std::string& line : settings) body += "  " + line + "\n";
  // PREPARE takes a literal or a user variable, not a local one, hence @sql beside the declared v_
  // variables.
  body += "  SET @sql = CONCAT('" + literal_inside("SELECT " + column_list(s) + " FROM " + s.db + "." + s.tbl) +
          "', v_where, ' ORDER BY ', v_sort, ' ', v_dir, ' LIMIT ? OFFSET ?');\n";
  body += "  PREPARE stmt FROM @sql;\n";
  body += "  EXECUTE stmt USING " + dv::text::join_texts(bound, ", ") + ";\n";
  body += "  DEALLOCATE PREPARE stmt;";
  return build_crud_procedure(
      s, CrudKind::List, params,
      {"DECLARE v_where TEXT DEFAULT '';", "DECLARE v_sort VARCHAR(64);", "DECLARE v_dir VARCHAR(4);"}, body);
}

// Writes the archive procedure when an archive table is set and the purge one otherwise. Both loop
// over chunks that commit on their own, so a failure in a later chunk leaves the earlier ones
// done.
dv::Expected<CrudProcedure> build_batch_procedure(const CrudSettings& s) {
  // Without a soft delete column there is no condition, and the loop goes on until the table is
  // empty.
  const std::string condition = s.soft_delete ? " WHERE " + deleted_condition(s) : std::string();
  // INSERT ... SELECT and DELETE share this text. The key order matters: without it, LIMIT could
  // pick different rows for the two, and rows would be deleted that were never copied.
  const std::string from = s.db + "." + s.tbl + condition + " ORDER BY " + key_list(s) + " LIMIT v_chunk;";
  std::string body = "SET v_chunk = LEAST(GREATEST(COALESCE(p_limit, " + std::to_string(s.chunk_size) +
                     "), 1), 10000);\n";
  CrudKind kind;
  if (s.archive_table) {
    kind = CrudKind::ArchiveBatch;
    // v_affected is declared as 1, so the loop is entered the first time. With 2500 rows and
    // chunks of 1000, the passes delete 1000, 1000, 500 and 0, and the last ends it.
    body += "  WHILE v_affected > 0 DO\n    START TRANSACTION;\n";
    // SELECT * leaves invisible columns out (their values would be lost)
    // and hands generated ones a value the server refuses.
    std::vector<std::string> kept;
    for (const auto& c : s.columns)
      if (!c.generated) kept.push_back(db::quote_identifier_by_family(db::ServerFlavour::Mysql, c.name));
    const std::string list = dv::text::join_texts(kept, ", ");
    body += "    INSERT INTO " + s.db + "." +
            db::quote_identifier_by_family(db::ServerFlavour::Mysql, *s.archive_table) + " (" + list + ") SELECT " +
            list + " FROM " + from + "\n";
    // The copy has to come before this delete, in the same transaction, or the rows would be gone
    // before they were read.
    body += "    DELETE FROM " + from + "\n";
    // ROW_COUNT() reports on the statement just before it, so it must be read ahead of the COMMIT.
    body += "    SET v_affected = ROW_COUNT();\n    COMMIT;\n  END WHILE;";
  } else {
    kind = CrudKind::PurgeBatch;
    // REPEAT tests after the body, so the first pass runs whatever v_affected holds.
    body += "  REPEAT\n    START TRANSACTION;\n";
    body += "    DELETE FROM " + from + "\n";
    body += "    SET v_affected = ROW_COUNT();\n    COMMIT;\n  UNTIL v_affected = 0 END REPEAT;";
  }
  return build_crud_procedure(s, kind, {"IN `p_limit` INT"},
                              {"DECLARE v_chunk INT DEFAULT 0;", "DECLARE v_affected INT DEFAULT 1;"}, body);
}

}  // namespace dv::procgen::crud

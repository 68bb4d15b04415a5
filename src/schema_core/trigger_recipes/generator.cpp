/*
 * Turns a recipe request into a script of CREATE TRIGGER statements, an undo script and metadata.
 * The recipe's body function supplies support statements and trigger bodies; each body gets a
 * name, a frame and a header line with a hash of the framed text. An optional ordering clause is
 * then written into the finished statements and their hashes are renewed. Names, script and
 * overall hash are taken from the statements last, so anything that changes the SQL has to run
 * before that point.
 */
#include "schema_core/trigger_recipes/generator.h"

#include "core/json/writer.h"
#include "core/text/ascii.h"
#include "core/text/join.h"
#include "core/text/unicode.h"
#include "schema_core/trigger_recipes/header.h"
#include "schema_core/trigger_recipes/recipe_catalog.h"

namespace dv::schema_core::trigger_recipes {

namespace {

constexpr std::size_t kMaxTriggerName = 64;

std::string_view timing_word(Timing t) { return t == Timing::Before ? "BEFORE" : "AFTER"; }

std::string_view event_word(Event e) {
  switch (e) {
    case Event::Insert: return "INSERT";
    case Event::Update: return "UPDATE";
    case Event::Delete: return "DELETE";
  }
  return "INSERT";
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = dv::text::ascii_upper(c);
  return out;
}

// A backquote inside the name is doubled, so the name cannot end its own quoting.
std::string backticked(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  return out + "`";
}

// The tag becomes part of the trigger name, while the header line carries the separate catalogue
// key. Changing a tag renames the triggers of later runs, whose DROP statements then no longer
// reach the ones already installed.
struct Recipe {
  std::string_view tag;
  BodyResult (*body)(const RecipeRequest&);
};

Recipe recipe_of(RecipeKind kind) {
  switch (kind) {
    case RecipeKind::Timestamps: return {"timestamps", timestamps_body};
    case RecipeKind::ArchiveDeleted: return {"archive", archive_deleted_body};
    case RecipeKind::ImmutableRecord: return {"immutable", immutable_record_body};
    case RecipeKind::CrossValidation: return {"crossval", cross_validation_body};
    case RecipeKind::DerivedTotal: return {"total", derived_total_body};
    case RecipeKind::Numbering: return {"numbering", numbering_body};
    case RecipeKind::Outbox: return {"outbox", outbox_body};
    case RecipeKind::Normalize: return {"normalize", normalize_body};
  }
  return {"timestamps", timestamps_body};
}

// Starting at 1 leaves out the header line of a generated statement.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

// FOLLOWS or PRECEDES an existing trigger, on the generated triggers of the
// anchor's timing and event. Nothing to do unless an anchor is named.
dv::Expected<void> apply_ordering(const RecipeRequest& r, std::vector<RecipeStatement>& statements,
                                  std::vector<std::string>& warnings) {
  if (!r.order_anchor || dv::text::trim_white_space(*r.order_anchor).empty()) return {};
  const std::string anchor(dv::text::trim_white_space(*r.order_anchor));
  // The anchor must be a plain identifier here, although it is quoted again when it is written
  // into the SQL.
  if (!is_safe_identifier(anchor)) return dv::unexpected("Güvensiz sıralama trigger adı: " + anchor);

  const std::string position = dv::text::ascii_lower(r.order_position.value_or("follows"));
  std::string_view keyword;
  if (position == "precedes") {
    keyword = "PRECEDES";
  } else if (position == "follows") {
    keyword = "FOLLOWS";
  } else {
    return dv::unexpected("Geçersiz sıralama konumu '" + position + "'; follows veya precedes olmalı.");
  }
  const std::string timing = ascii_upper(r.order_timing.value_or(""));
  if (timing.empty()) return dv::unexpected(std::string("Sıralama için çapanın zamanlaması (BEFORE/AFTER) gerekli."));
  if (timing != "BEFORE" && timing != "AFTER") return dv::unexpected("Geçersiz sıralama zamanlaması: " + timing);
  const std::string event = ascii_upper(r.order_event.value_or(""));
  if (event.empty())
    return dv::unexpected(std::string("Sıralama için çapanın olayı (INSERT/UPDATE/DELETE) gerekli."));
  if (event != "INSERT" && event != "UPDATE" && event != "DELETE")
    return dv::unexpected("Geçersiz sıralama olayı: " + event);

  // The pattern is compared with lower-cased SQL and includes " on ", so BEFORE and INSERT give "
  // before insert on ". Statements for another timing or event are left as they are.
  const std::string pattern = " " + dv::text::ascii_lower(timing) + " " + dv::text::ascii_lower(event) + " on ";
  // This has to match, letter for letter, the text that build_recipe_trigger_sql writes. If the
  // frame there changes, the insertion point is no longer found and ordering fails.
  constexpr std::string_view kInsertAt = " FOR EACH ROW\nBEGIN";
  std::size_t ordered = 0;
  for (RecipeStatement& s : statements) {
    if (s.kind != "create_trigger") continue;
    const std::string lower = dv::text::ascii_lower(s.sql);
    if (lower.find(pattern) == std::string::npos) continue;
    // The grammar takes a single ordering clause, so a statement that seems to have one is refused
    // instead of getting a second.
    if (lower.find(" follows ") != std::string::npos || lower.find(" precedes ") != std::string::npos)
      return dv::unexpected("'" + s.object + "' zaten FOLLOWS/PRECEDES içeriyor.");
    // The position comes from the original SQL, not the lower-cased copy, because it is used to
    // edit that text. For the anchor audit the frame becomes FOR EACH ROW FOLLOWS `audit`, then
    // BEGIN on its own line.
    const std::size_t at = s.sql.find(kInsertAt);
    if (at == std::string::npos) return dv::unexpected("'" + s.object + "' için sıralama ekleme noktası bulunamadı.");
    std::string text = s.sql;
    text.replace(at, kInsertAt.size(), " FOR EACH ROW " + std::string(keyword) + " " + backticked(anchor) + "\nBEGIN");
    if (auto header = parse_recipe_header(text)) {
      // The hash covers the text with its new clause.
      const std::string body = normalize_trigger_sql(join_lines(split_recipe_lines(text), 1));
      const std::string name = extract_trigger_name(body).value_or(s.object);
      // Keeping the old hash would make trigger_recipe_drift report the new trigger as edited.
      header->hash = trigger_body_hash(name, body);
      text = format_recipe_header(*header) + "\n" + body;
    }
    s.sql = std::move(text);
    ++ordered;
  }
  // An anchor that matches no generated trigger is an error, so the caller never gets a script
  // that silently lacks the requested order.
  if (ordered == 0) {
    return dv::unexpected("Sıralama çapası '" + anchor + "' için " + timing + " " + event +
                          " üreten bir trigger yok. FOLLOWS/PRECEDES yalnızca aynı tablo, zamanlama ve olayda "
                          "kullanılabilir.");
  }
  warnings.push_back(std::to_string(ordered) + " trigger " + std::string(keyword) + " " + backticked(anchor) +
                     " olarak sıralandı (" + timing + " " + event + ").");
  return {};
}

}  // namespace

// Table orders with tag outbox, After and Insert gives trg_orders_outbox_ai.
std::string recipe_trigger_name(std::string_view table, std::string_view tag, Timing timing, Event event) {
  const char event_letter = event == Event::Insert ? 'i' : event == Event::Update ? 'u' : 'd';
  std::string raw = "trg_" + std::string(table) + "_" + std::string(tag) + "_" + (timing == Timing::Before ? "b" : "a") +
                    event_letter;
  std::string name;
  for (std::size_t at = 0; at < raw.size();) {
    // Looking at the first byte is enough, since no byte of a multi-byte UTF-8 character falls in
    // the ASCII ranges. next_code_point then moves past the whole character.
    const char c = raw[at];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const std::size_t from = at;
    (void)dv::text::next_code_point(raw, at);
    if (keep) {
      name.append(raw, from, at - from);
    } else {
      name += '_';  // one for the whole character
    }
  }
  if (name.size() <= kMaxTriggerName) return name;
  // The hash is taken over raw, so long names that differ only after the cut or in replaced
  // characters still get different endings. The name is pure ASCII by now, so the cut cannot split
  // a character, and 55 + 1 + 8 makes exactly 64.
  const std::string hash = trigger_body_hash(raw, name);
  return name.substr(0, 55) + "_" + hash.substr(0, 8);
}

std::string build_recipe_trigger_sql(const std::vector<RecipeColumn>& columns, std::string_view name, Timing timing,
                                     Event event, std::string_view trigger_table, std::string_view body,
                                     std::string_view catalogue_key) {
  // The text starts with CREATE and ends with END, which normalize_trigger_sql leaves unchanged.
  // Space or a semicolon at either end would give a hash that the drift check cannot reproduce.
  const std::string create = "CREATE TRIGGER `" + std::string(name) + "` " + std::string(timing_word(timing)) + " " +
                             std::string(event_word(event)) + " ON `" + std::string(trigger_table) +
                             "` FOR EACH ROW\nBEGIN\n" + std::string(body) + "\nEND";
  // The hash covers only the CREATE text, because the header line contains the hash itself.
  const RecipeMetadata header{std::string(catalogue_key), 1, trigger_body_hash(name, create),
                              std::string(trigger_table), recipe_schema_fingerprint(columns)};
  return format_recipe_header(header) + "\n" + create;
}

dv::Expected<RecipeOutput> generate_trigger_recipe(RecipeRequest&& r) {
  if (!is_safe_identifier(r.table)) return dv::unexpected("Güvensiz tablo adı: " + r.table);
  const std::string dialect = r.dialect.value_or("mysql");
  if (dialect == "sql server" || dialect == "sqlserver" || dialect == "mssql")
    return dv::unexpected(
        std::string("MSSQL için tarifler set tabanlı şablonlarla üretilir; `mssql_template` kullanın."));

  const Recipe recipe = recipe_of(r.kind);
  const std::string_view key = catalogue_key(r.kind);
  auto body = recipe.body(r);
  if (!body) return dv::unexpected(std::move(body).error());

  RecipeOutput out;
  // Support statements come first, so a table exists before a trigger that writes to it.
  out.statements = std::move(body->support);
  for (const TriggerBody& t : body->triggers) {
    std::string name = recipe_trigger_name(body->trigger_table, recipe.tag, t.timing, t.event);
    std::string sql =
        build_recipe_trigger_sql(r.columns, name, t.timing, t.event, body->trigger_table, t.body, key);
    out.statements.push_back({"create_trigger", std::move(name), std::move(sql)});
  }
  out.warnings = std::move(body->warnings);
  // On failure some statements may already be rewritten; the whole output is dropped with the
  // error.
  if (auto ordered = apply_ordering(r, out.statements, out.warnings); !ordered)
    return dv::unexpected(std::move(ordered).error());

  // Only triggers are listed, so the undo script leaves support tables and their rows in place.
  for (const auto& s : out.statements)
    if (s.kind == "create_trigger") out.trigger_names.push_back(s.object);
  if (out.trigger_names.empty()) return dv::unexpected(std::string("Tarif hiç trigger üretmedi."));

  std::vector<std::string> parts;
  parts.reserve(out.statements.size());
  for (const auto& s : out.statements) parts.emplace_back(dv::text::trim_white_space(s.sql));
  out.script = dv::text::join_texts(parts, ";\n\n");

  std::vector<std::string> kept;
  // Header lines are left out, so the overall hash depends on the SQL and not on the hashes inside
  // it.
  for (const std::string_view line : split_recipe_lines(out.script))
    if (!is_header_line(line)) kept.emplace_back(line);
  const std::string filtered = dv::text::join_texts(kept, "\n");

  std::vector<std::string> drops;
  for (const auto& name : out.trigger_names) drops.push_back("DROP TRIGGER IF EXISTS " + backticked(name) + ";");
  out.undo_script = dv::text::join_texts(drops, "\n");

  out.recipe = std::string(key);
  const std::string fingerprint = recipe_schema_fingerprint(r.columns);
  // This hash covers the whole script under the comma-joined trigger names, so it differs from the
  // per-trigger hashes in the header lines. The table is the requested one, while each header line
  // names the table its trigger sits on.
  out.metadata = {std::string(key), 1, trigger_body_hash(dv::text::join_texts(out.trigger_names, ","), filtered),
                  r.table, fingerprint};
  return out;
}

nlohmann::ordered_json write_recipe_metadata(const RecipeMetadata& metadata) { return dv::json::write(metadata); }

}  // namespace dv::schema_core::trigger_recipes

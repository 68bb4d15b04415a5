// The user's interface preferences in settings.json. The core only stores and
// returns them; the page is their only reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/expected.h"
#include "core/json/instantiate.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace dv::settings {

// Member initialisers are the defaults (default_settings).
struct AppSettings {
  std::string language = "tr";
  std::string startup_behavior = "session_manager";
  bool allow_multiple_instances = true;
  bool window_center_on_start = true;
  std::uint32_t max_query_rows = 1000;
  std::uint32_t grid_page_size = 100;
  std::string null_text = "(NULL)";
  std::string null_color = "#9ca3af";
  std::uint16_t grid_row_height = 24;
  std::string editor_font_family = "JetBrains Mono, Menlo, monospace";
  std::uint16_t editor_font_size = 14;
  std::uint16_t editor_tab_size = 2;
  bool editor_word_wrap = true;
  bool editor_uppercase_keywords = true;
  bool log_enabled = true;
  std::string log_level = "info";
  std::optional<std::string> log_file_path;
  std::string theme = "light";
  std::string accent_color = "#3b82f6";
  std::string shortcut_run_query = "Ctrl+Enter";
  std::string shortcut_new_query = "Ctrl+T";
  std::string shortcut_format_sql = "Ctrl+Shift+F";
  std::uint32_t auto_refresh_seconds = 5;
  // read_text_file refuses a larger file before reading it.
  std::uint32_t text_file_limit_mib = 256;
  bool operator==(const AppSettings&) const = default;
};

constexpr auto json_record(dv::json::Tag<AppSettings>) {
  using dv::json::field;
  using S = AppSettings;
  return dv::json::record<S>(
             "AppSettings", field("language", &S::language), field("startup_behavior", &S::startup_behavior),
             field("allow_multiple_instances", &S::allow_multiple_instances),
             field("window_center_on_start", &S::window_center_on_start), field("max_query_rows", &S::max_query_rows),
             field("grid_page_size", &S::grid_page_size), field("null_text", &S::null_text),
             field("null_color", &S::null_color), field("grid_row_height", &S::grid_row_height),
             field("editor_font_family", &S::editor_font_family), field("editor_font_size", &S::editor_font_size),
             field("editor_tab_size", &S::editor_tab_size), field("editor_word_wrap", &S::editor_word_wrap),
             field("editor_uppercase_keywords", &S::editor_uppercase_keywords), field("log_enabled", &S::log_enabled),
             field("log_level", &S::log_level), field("log_file_path", &S::log_file_path), field("theme", &S::theme),
             field("accent_color", &S::accent_color), field("shortcut_run_query", &S::shortcut_run_query),
             field("shortcut_new_query", &S::shortcut_new_query),
             field("shortcut_format_sql", &S::shortcut_format_sql),
             field("auto_refresh_seconds", &S::auto_refresh_seconds),
             field("text_file_limit_mib", &S::text_file_limit_mib))
      .all_default()
      .no_array_form();
}

AppSettings default_settings();

// <config folder>/settings.json, or "Config dizini alınamadı: {}".
dv::Expected<std::filesystem::path> settings_file_path();

// Reads the text of settings.json: one object, missing fields defaulted.
dv::Expected<AppSettings> parse_settings(std::string_view text);

// The written layout: indented by two spaces, keys in declared order, no
// line feed at the end.
dv::Expected<std::string> serialize_settings(const AppSettings& settings);

// The stored settings, or the defaults when there are none or they cannot be
// read; creates nothing.
AppSettings load_settings();

// Replaces settings.json whole; on failure one Turkish error text, and the
// previous file stays as it was.
dv::Expected<void> store_settings(const AppSettings& settings);

}  // namespace dv::settings

DV_JSON_EXTERN(dv::settings::AppSettings);

#include "commands/export/export_commands.h"

#include "commands/export/cursor_rows.h"
#include "commands/support/bind.h"
#include "core/json/string_pieces.h"
#include "db/json_out.h"
#include "export/grid/grid_export.h"
#include "export/text_files/text_files.h"
#include "profiles/session_config.h"
#include "settings/app_settings.h"

namespace dv::commands {

namespace {

dv::Expected<std::string> read_text_file(std::string path, std::optional<std::string> encoding) {
  const std::uint64_t limit = std::uint64_t{dv::settings::load_settings().text_file_limit_mib} << 20;
  return dv::export_::read_text_file(path, encoding, limit);
}

}  // namespace

// The rows are written as they are read from the request's text, never held
// as cells. Refusals keep the arguments' order: the rows' own before those of
// the arguments after them, which are read first but reported after.
void handle_export_grid(dv::shell::InvokeRequest&& req) {
  auto columns = read_command_arg<std::vector<dv::db::ColumnMeta>>(req, req.name, "columns");
  if (!columns) return req.reply.reject(columns.error());
  auto format = read_command_arg<dv::export_::ExportFormat>(req, req.name, "format");
  auto options = read_command_arg<dv::export_::ExportOptions>(req, req.name, "options");
  auto engine = read_command_arg<dv::profiles::EngineKind>(req, req.name, "dbType");
  const bool writing = format && options && engine;
  // The rows' text bounds the export's size well: taken at once, the text
  // grows in place, then becomes the reply's JSON string in place too.
  const auto rows_text = req.args.has_text() ? req.args.member_text("rows") : std::nullopt;
  const std::size_t expected = rows_text ? rows_text->size() + rows_text->size() / 8 : 0;
  std::string text;
  auto rows = walk_command_arg(req, req.name, "rows", [&](dv::json::Cursor& c) {
    const dv::export_::RowSource source = cursor_rows(c, rows_text.value_or(std::string_view()));
    if (writing) {
      text = dv::export_::format_grid_export_rows(*columns, source, *format, std::move(*options), *engine, expected);
    } else {
      source([](const std::vector<dv::db::CellView>&) {});
    }
  });
  if (!rows) return req.reply.reject(rows.error());
  if (!format) return req.reply.reject(format.error());
  if (!options) return req.reply.reject(options.error());
  if (!engine) return req.reply.reject(engine.error());
  dv::db::json_out::string_in_place(text);
  req.reply.resolve_text(std::move(text));
}

// The text goes to the file as it is decoded from the request, a piece at a
// time, never held whole a second time. Refusals keep the arguments' order.
void handle_save_export_file(dv::shell::InvokeRequest&& req) {
  auto path = read_command_arg<std::string>(req, req.name, "path");
  if (!path) return req.reply.reject(path.error());
  auto text = walk_command_arg(req, req.name, "contents", [](dv::json::Cursor& c) {
    if (c.kind() != dv::json::Kind::String) c.fail_invalid_type("a string");
  });
  if (!text) return req.reply.reject(text.error());
  auto encoding = read_command_arg<std::optional<std::string>>(req, req.name, "encoding");
  if (!encoding) return req.reply.reject(encoding.error());
  auto overwrite = read_command_arg<std::optional<bool>>(req, req.name, "overwrite");
  if (!overwrite) return req.reply.reject(overwrite.error());
  constexpr std::size_t kPiece = 1u << 20;
  dv::Expected<void, dv::ErrorText> saved;
  auto walked = walk_command_arg(req, req.name, "contents", [&](dv::json::Cursor& c) {
    saved = dv::export_::save_export_file(
        *path, [&c](const dv::json::PieceSink& sink) { dv::json::take_string_pieces(c, kPiece, sink); }, *encoding,
        *overwrite);
  });
  if (!walked) return req.reply.reject(walked.error());
  reply_with(req.reply, std::move(saved));
}

void handle_read_text_file(dv::shell::InvokeRequest&& req) {
  bind<&read_text_file, "path", "encoding">(std::move(req));
}

}  // namespace dv::commands

// dv_bench_grid_export ARGS [OUT]: the export_grid command run on the
// arguments in the JSON file ARGS as the shell hands them over (the
// request's text, checked), its reply written to standard output; with OUT,
// its reply is the contents of a save_export_file request saving to OUT, as
// the page sends it next, and nothing is written to standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands/export/export_commands.h"
#include "core/json/value.h"
#include "core/text/utf8.h"
#include "platform/shell/invoke.h"

namespace {

// A request's body as the shell reads it: UTF-8, then a JSON object.
std::optional<dv::shell::Arguments> body_arguments(std::string text) {
  if (!dv::text::is_valid_utf8(text)) return std::nullopt;
  auto body = std::make_shared<const std::string>(std::move(text));
  return dv::shell::Arguments::from_text(body, *body);
}

// The reply's body, or none (said on stderr).
std::optional<std::string> run(void (*handler)(dv::shell::InvokeRequest&&), const char* name, std::string body) {
  auto args = body_arguments(std::move(body));
  if (!args) return std::fprintf(stderr, "%s: not a JSON object\n", name), std::nullopt;
  dv::shell::InvokeRequest r;
  r.name = name;
  r.args = std::move(*args);
  std::optional<std::string> out;
  r.reply = dv::shell::Reply([&out, name](bool ok, std::string reply) {
    if (ok) out = std::move(reply);
    else std::fprintf(stderr, "%s: %s\n", name, reply.c_str());
  });
  handler(std::move(r));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return std::fprintf(stderr, "usage: dv_bench_grid_export ARGS.json [OUT]\n"), 2;
  // Read in one piece, as the shell receives a request's body.
  const int fd = ::open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::fprintf(stderr, "cannot read %s\n", argv[1]), 2;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::read(fd, text.data() + at, text.size() - at);
    if (n <= 0) return std::fprintf(stderr, "cannot read %s\n", argv[1]), 2;
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  auto reply = run(dv::commands::handle_export_grid, "export_grid", std::move(text));
  if (!reply) return 1;
  if (argc == 2) {
    std::fwrite(reply->data(), 1, reply->size(), stdout);
    return 0;
  }
  // The reply is the JSON string of the export: the request carries it as it came.
  std::string save = "{\"path\":" + nlohmann::ordered_json(std::string(argv[2])).dump() + ",\"contents\":";
  save += *reply;
  reply.reset();
  save += R"(,"encoding":"utf-8","overwrite":true})";
  return run(dv::commands::handle_save_export_file, "save_export_file", std::move(save)) ? 0 : 1;
}

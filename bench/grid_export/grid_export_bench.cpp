// dv_bench_grid_export ARGS: the export_grid command run on the arguments in
// the JSON file ARGS as the shell hands them over (the request's text,
// checked), its reply written to standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "commands/export/export_commands.h"
#include "platform/shell/invoke.h"

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: dv_bench_grid_export ARGS.json\n"), 2;
  // Read in one piece, as the shell receives a request's body.
  const int fd = ::open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::fprintf(stderr, "cannot read %s\n", argv[1]), 2;
  auto text = std::make_shared<std::string>(static_cast<std::size_t>(st.st_size), '\0');
  for (std::size_t at = 0; at < text->size();) {
    const ssize_t n = ::read(fd, text->data() + at, text->size() - at);
    if (n <= 0) return std::fprintf(stderr, "cannot read %s\n", argv[1]), 2;
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::shared_ptr<const std::string> body = std::move(text);
  auto args = dv::shell::Arguments::from_text(body, *body);
  if (!args) return std::fprintf(stderr, "not a JSON object\n"), 2;
  dv::shell::InvokeRequest r;
  r.name = "export_grid";
  r.args = std::move(*args);
  int status = 1;
  r.reply = dv::shell::Reply([&status](bool ok, std::string reply) {
    std::fwrite(reply.data(), 1, reply.size(), ok ? stdout : stderr);
    status = ok ? 0 : 1;
  });
  dv::commands::handle_export_grid(std::move(r));
  return status;
}

/*
 * Reads request bodies from disk and calls a command handler directly, turning the reply it gives
 * through a callback into a plain return value.
 */
#include "requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "core/text/utf8.h"

namespace dv::bench {

std::optional<std::string> read_file(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::fprintf(stderr, "cannot read %s\n", path), std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  // One read may return fewer bytes than asked, so the loop goes on from at; a return of 0 means
  // the file ended before the size fstat gave, and counts as a failure.
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::read(fd, text.data() + at, text.size() - at);
    if (n <= 0) return ::close(fd), std::fprintf(stderr, "cannot read %s\n", path), std::nullopt;
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return text;
}

std::optional<std::string> run(void (*handler)(dv::shell::InvokeRequest&&), const char* name, std::string body) {
  auto text = std::make_shared<const std::string>(std::move(body));
  auto args = dv::shell::Arguments::from_text(text, *text);
  // As the shell: a body is walked for its UTF-8 only to say why it was refused.
  if (!args) {
    std::fprintf(stderr, "%s: %s\n", name, dv::text::is_valid_utf8(*text) ? "not a JSON object" : "not UTF-8");
    return std::nullopt;
  }
  dv::shell::InvokeRequest r;
  r.name = name;
  r.args = std::move(*args);
  std::optional<std::string> out;
  // The callback writes to the local out by reference, so the handler must settle its reply before
  // it returns; a refusal leaves out empty.
  r.reply = dv::shell::Reply([&out, name](bool ok, std::string reply) {
    if (ok) out = std::move(reply);
    else std::fprintf(stderr, "%s: %s\n", name, reply.c_str());
  });
  handler(std::move(r));
  return out;
}

}  // namespace dv::bench

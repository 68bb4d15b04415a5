/*
 * Finds the message template for an error code and puts arguments into its numbered places. The
 * binary search needs the message table sorted by ascending code.
 */
#include "firebird_wire/messages.h"

#include <algorithm>

namespace dv::firebird_wire {

std::string fb_message_template(uint32_t code) {
  auto table = fb_message_table();
  auto it = std::lower_bound(table.begin(), table.end(), code,
                             [](const FbMessage& m, uint32_t c) { return m.code < c; });
  // The search stops at the first code not below the wanted one, so equality is still to be
  // checked.
  std::string t = (it != table.end() && it->code == code) ? it->text : "Error message not found";
  t += '\n';
  return t;
}

void render_fb_message(std::string& message, unsigned n, std::string_view arg) {
  const std::string key = "@" + std::to_string(n);
  std::string out;
  size_t from = 0;
  bool any = false;
  // Searching resumes after the placeholder in the original text, so an argument containing "@1"
  // is not expanded again.
  for (size_t at; (at = message.find(key, from)) != std::string::npos; from = at + key.size()) {
    out.append(message, from, at - from);
    out.append(arg);
    any = true;
  }
  if (!any) return;
  out.append(message, from, std::string::npos);
  message = std::move(out);
}

}  // namespace dv::firebird_wire

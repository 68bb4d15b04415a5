// What answers a call whose handler threw.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace dv::shell {

// The one guard on a call: a throw from CALL ends here and is answered
// through ANSWER with its text, the exception's words or, for a throw that
// has none, the command's name. No exception crosses into the loop or a
// worker, and a call that threw is still answered.
template <class Call, class Answer>
void guard_call(std::string_view command, Call&& call, Answer&& answer) {
  try {
    std::forward<Call>(call)();
  } catch (const std::exception& e) {
    answer("Bilinmeyen hata: " + std::string(e.what()));
  } catch (...) {
    answer("Bilinmeyen hata: " + std::string(command));
  }
}

}  // namespace dv::shell

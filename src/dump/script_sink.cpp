#include "dump/script_sink.h"

#include "db/json_out.h"

namespace dv::exchange {

void JsonStringScript::put(std::string_view text) {
  piece_.clear();
  dv::db::json_out::string(piece_, text);
  json_.append(piece_, 1, piece_.size() - 2);
}

void JsonStringScript::clear() {
  json_.clear();
  json_ += '"';
}

std::string JsonStringScript::finish() && {
  json_ += '"';
  return std::move(json_);
}

}  // namespace dv::exchange

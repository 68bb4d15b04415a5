// Where a dump's text goes as it is written: a plain text, or straight into
// the reply's JSON string, so a large script is held once.
#pragma once

#include <string>
#include <string_view>

namespace dv::exchange {

class ScriptSink {
 public:
  virtual ~ScriptSink() = default;
  virtual void put(std::string_view text) = 0;
  // Drops what was written (a failed dump returns nothing of it).
  virtual void clear() = 0;
};

class PlainScript final : public ScriptSink {
 public:
  void put(std::string_view text) override { text_ += text; }
  void clear() override { text_.clear(); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// The text as one JSON string, escaped as it comes (bytes that are not
// UTF-8 replaced).
class JsonStringScript final : public ScriptSink {
 public:
  JsonStringScript() { clear(); }
  void put(std::string_view text) override;
  void clear() override;
  // The finished JSON string, quotes included.
  std::string finish() &&;

 private:
  std::string json_;
  std::string piece_;
};

}  // namespace dv::exchange

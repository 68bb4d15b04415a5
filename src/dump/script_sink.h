// Where a dump's text goes as it is written: a plain text, or straight into
// the reply's JSON string, so a large script is held once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dv::dump {

class ScriptSink {
 public:
  virtual ~ScriptSink() = default;
  virtual void put(std::string_view text) = 0;
  // Drops what was written (a failed dump returns nothing of it).
  virtual void clear() = 0;
  // About BYTES more text is coming (a guess): room for it may be made now.
  virtual void expect(std::size_t bytes) { (void)bytes; }
  // True once the dump is to end before its next row: the text can go
  // nowhere, or it was stopped; halt_reason() says which.
  virtual bool halted() const { return false; }
  virtual std::string halt_reason() const { return {}; }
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
// UTF-8 replaced). It grows in blocks that are never moved, and finish()
// copies them into the reply once, giving each back as it goes: a growing
// string would copy the whole text at each doubling and hold it twice.
class JsonStringScript final : public ScriptSink {
 public:
  JsonStringScript() { clear(); }
  void put(std::string_view text) override;
  void clear() override;
  // While the script is still small it moves into one block that has room
  // for BYTES more, which finish() hands over without a copy; a room never
  // touched costs no memory.
  void expect(std::size_t bytes) override;
  // The finished JSON string, quotes included.
  std::string finish() &&;

 private:
  std::string& room(std::size_t bytes);

  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
  std::string piece_;
};

}  // namespace dv::dump

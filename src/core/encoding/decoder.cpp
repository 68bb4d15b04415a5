/*
 * Decodes a stream by first settling which encoding applies, then passing every chunk to one
 * codec. Until a byte-order mark is found or ruled out, decode gathers bytes in head_ and may
 * write nothing. Once decided, codec_ is created, takes the held bytes without the mark, and keeps
 * any cut-off sequence between calls. Each call uses its own sink and adds the sink's errors to
 * the running total.
 */
#include "core/encoding/decoder.h"

#include "core/encoding/codec.h"

namespace dv::encoding {
namespace {

std::unique_ptr<detail::ByteDecoder> make_codec(const Encoding& e) {
  switch (e.family) {
    case Family::Utf8: return detail::make_utf8_decoder();
    case Family::Utf16Le: return detail::make_utf16_decoder(false);
    case Family::Utf16Be: return detail::make_utf16_decoder(true);
    case Family::SingleByte:
    case Family::XUserDefined:
    case Family::Replacement: return detail::make_single_byte_decoder(e);
    default: return detail::make_cjk_decoder(e);
  }
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Keeps only the address, so the encoding must outlive the decoder.
Decoder::Decoder(const Encoding& encoding) : label_(&encoding) {}
Decoder::~Decoder() = default;
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;

void Decoder::decode(std::string_view bytes, bool last, std::string& out) {
  if (!codec_) {
    // Sniff the mark: up to three bytes are held until they decide.
    head_.append(bytes);
    bytes = {};
    const std::string_view h = head_;
    std::size_t skip = 0;
    const Encoding* used = nullptr;
    if (starts_with(h, "\xEF\xBB\xBF")) {
      used = &utf8_encoding();
      skip = 3;
    } else if (starts_with(h, "\xFE\xFF")) {
      used = &utf16be_encoding();
      skip = 2;
    } else if (starts_with(h, "\xFF\xFE")) {
      used = &utf16le_encoding();
      // The arguments are swapped to ask whether the held bytes could still grow into a mark: EF
      // BB waits, EF 41 settles for the label. Nothing held also waits, unless this is the last
      // chunk.
      skip = 2;
    } else if (last || h.size() >= 3 || !(starts_with("\xEF\xBB\xBF", h) || starts_with("\xFE\xFF", h) ||
                                            starts_with("\xFF\xFE", h))) {
      used = label_;
    } else {
      return;
    }
    codec_ = make_codec(*used);
    std::string held = std::move(head_);
    head_.clear();
    held.erase(0, skip);
    detail::Sink sink{&out};
    codec_->decode(reinterpret_cast<const unsigned char*>(held.data()), held.size(), last, sink);
    errors_ += sink.errors;
    return;
  }
  detail::Sink sink{&out};
  codec_->decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), last, sink);
  errors_ += sink.errors;
}

std::size_t Decoder::replacements() const { return errors_; }

DecodedText decode_all(const Encoding& encoding, std::string_view bytes) {
  Decoder d(encoding);
  DecodedText r;
  r.text.reserve(bytes.size());
  d.decode(bytes, true, r.text);
  r.replacements = d.replacements();
  return r;
}

}  // namespace dv::encoding

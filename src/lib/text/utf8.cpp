#include "lib/text/utf8.hpp"

#include <optional>

namespace lasuro::text {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  // nullopt for an invalid sequence.
  std::optional<char32_t> code_point;
  // Bytes taken: the whole sequence, or its maximal invalid subpart (at least one).
  std::size_t length;
};

// Well-formed UTF-8 only: the allowed range of the second byte excludes
// overlong forms, surrogates and code points above U+10FFFF.
Decoded decode_at(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  std::size_t k = 1;
  for (; k < length && pos + k < bytes.size(); ++k) {
    const auto next = static_cast<unsigned char>(bytes[pos + k]);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) break;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // The bytes that still could have started a valid sequence go together.
  if (k < length) return {std::nullopt, k};
  return {code_point, length};
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_blank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded decoded = decode_at(text, pos);
    if (!decoded.code_point || !is_white_space(*decoded.code_point)) return false;
    pos += decoded.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded decoded = decode_at(bytes, pos);
    if (decoded.code_point) {
      out.append(bytes.substr(pos, decoded.length));
    } else {
      out += kReplacement;
    }
    pos += decoded.length;
  }
  return out;
}

}  // namespace lasuro::text

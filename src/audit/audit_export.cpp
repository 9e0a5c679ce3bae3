#include <array>

#include <openssl/evp.h>

#include "audit/audit.hpp"

namespace lasuro::audit {
namespace {

// The export format carries its own version; it does not follow the
// application's version.
constexpr const char* kExportHeader =
    "Lasuro-Ruvuva Audit Export\n"
    "Version: 29.58.0\n"
    "============================\n";

std::string lowercase_hex(const unsigned char* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

// One entry, one line: a line break inside a stored value would otherwise
// read as a further entry of its own, and a "|" as a further field. A
// backslash is doubled, so a "\n" typed by a user stays apart from an
// escaped line break.
std::string escaped_field(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '|': out += "\\|"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Result<std::string> export_audit_history(const AppHandle& handle) {
  auto history = get_audit_history(handle);
  if (!history) return Failure{history.error()};
  std::string text = kExportHeader;
  for (const auto& entry : *history) {
    text += escaped_field(entry.timestamp) + " | " + escaped_field(entry.user_id) + " | " + escaped_field(entry.action) +
            " | " + escaped_field(entry.entity) + "\n";
  }
  return text;
}

Result<std::string> sign_audit_export(const AppHandle& handle) {
  auto text = export_audit_history(handle);
  if (!text) return text;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text->data(), text->size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    return fail("SHA-256-Prüfsumme des Audit-Exports konnte nicht berechnet werden.");
  }
  return lowercase_hex(digest.data(), length);
}

}  // namespace lasuro::audit

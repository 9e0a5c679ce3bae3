#include "security/security.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "external_command/external_command.hpp"
#include "lib/text/utf8.hpp"
#include "xml_tools/xml_tools.hpp"

namespace lasuro::security {
namespace {

using Bytes = std::vector<unsigned char>;

// Stored hashes are written with exactly these settings; verification reads
// the settings from each stored string instead.
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

constexpr std::size_t kMinPasswordChars = 10;
constexpr const char* kPasswordTooShortText = "Passwort muss mindestens 10 Zeichen lang sein.";
// Longer passwords are refused before any hashing, so that pasting a whole
// file into the password field costs nothing.
constexpr std::size_t kMaxPasswordChars = 1024;
constexpr const char* kPasswordTooLongText = "Passwort darf höchstens 1024 Zeichen lang sein.";

// Verification runs with whatever settings a stored string names. A string
// with settings far above ours (written by hand or planted in the database)
// would tie up the window's thread for seconds and take gigabytes, so such
// strings are refused instead of computed.
constexpr std::uint32_t kMaxMemoryKib = 262144;
constexpr std::uint32_t kMaxPasses = 16;
constexpr std::uint32_t kMaxLanes = 16;
constexpr const char* kCostTooHighText =
    "Der gespeicherte Passwort-Hash verlangt zu hohe Rechenkosten (höchstens 262144 KiB Speicher, "
    "16 Durchläufe und 16 Lanes sind zulässig).";
constexpr const char* kRandomSourceText = "Zufallswerte für das Passwort konnten nicht erzeugt werden.";

constexpr std::int64_t kMaxIdleMs = 1'800'000;

// Texts of the stored-hash reader. They describe what is wrong with the
// string's syntax; a string that reads fine but cannot be used is not an error.
constexpr const char* kMissingFieldText = "password hash string missing field";
constexpr const char* kTrailingDataText = "password hash string contains trailing data";
constexpr const char* kBadAlgorithmText = "invalid algorithm identifier";
constexpr const char* kBadVersionText = "invalid algorithm version";
constexpr const char* kBadParamNameText = "invalid parameter name";
constexpr const char* kBadParamValueText = "invalid parameter value";
constexpr const char* kDuplicateParamText = "duplicate parameter";
constexpr const char* kBadSaltText = "salt invalid: invalid Base64 encoding";
constexpr const char* kBadHashText = "invalid Base64 encoding";

// ---------------------------------------------------------------------------
// Text helpers

// The web pages count characters, not bytes; counting the lead bytes of the
// UTF-8 sequences gives the number of code points. A stray continuation byte
// (never present in text that came through the JSON reader) counts for
// nothing, which can only make the rule stricter.
std::size_t count_code_points(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) != 0x80) ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// PHC B64: standard Base64 alphabet without padding.

bool is_b64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string encode_b64(const Bytes& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// OpenSSL's block decoder wants padded input and tolerates white space around
// it, so the alphabet is checked first and the result must encode back to the
// very same text (no stray bits in the last character).
std::optional<Bytes> decode_b64(std::string_view text) {
  if (text.size() % 4 == 1 || text.size() > static_cast<std::size_t>(INT_MAX / 2)) return std::nullopt;
  for (char c : text) {
    if (!is_b64_char(c)) return std::nullopt;
  }
  std::string padded(text);
  padded.append((4 - text.size() % 4) % 4, '=');
  Bytes out(padded.size() / 4 * 3 + 1);
  const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                                      static_cast<int>(padded.size()));
  if (decoded < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(decoded) - (padded.size() - text.size()));
  if (encode_b64(out) != text) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------
// PHC string reading

struct PhcString {
  std::string algorithm;
  std::optional<std::uint32_t> version;
  std::vector<std::pair<std::string, std::string>> params;
  std::optional<Bytes> salt;
  std::optional<Bytes> hash;
};

bool is_identifier(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool is_param_value(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!(is_b64_char(c) || c == '.' || c == '-')) return false;
  }
  return true;
}

// A decimal in the PHC sense: digits only, no sign, no leading zero.
std::optional<std::uint32_t> read_decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// $<algorithm>[$v=<version>][$<name>=<value>(,<name>=<value>)*][$<salt>[$<hash>]]
Result<PhcString> parse_phc(std::string_view encoded) {
  const auto fields = split(encoded, '$');
  if (fields.size() < 2 || !fields[0].empty() || fields[1].empty()) return fail(kMissingFieldText);
  PhcString out;
  if (!is_identifier(fields[1])) return fail(kBadAlgorithmText);
  out.algorithm = std::string(fields[1]);

  std::size_t next = 2;
  if (next < fields.size() && fields[next].starts_with("v=") && fields[next].find(',') == std::string_view::npos) {
    out.version = read_decimal(fields[next].substr(2));
    if (!out.version) return fail(kBadVersionText);
    ++next;
  }
  if (next < fields.size() && fields[next].find('=') != std::string_view::npos) {
    for (std::string_view pair : split(fields[next], ',')) {
      const std::size_t eq = pair.find('=');
      if (eq == std::string_view::npos) return fail(kBadParamValueText);
      const std::string_view name = pair.substr(0, eq);
      const std::string_view value = pair.substr(eq + 1);
      if (!is_identifier(name)) return fail(kBadParamNameText);
      if (!is_param_value(value)) return fail(kBadParamValueText);
      for (const auto& [seen, unused] : out.params) {
        if (seen == name) return fail(kDuplicateParamText);
      }
      out.params.emplace_back(name, value);
    }
    ++next;
  }
  if (next < fields.size()) {
    out.salt = decode_b64(fields[next]);
    if (!out.salt) return fail(kBadSaltText);
    ++next;
  }
  if (next < fields.size()) {
    out.hash = decode_b64(fields[next]);
    if (!out.hash) return fail(kBadHashText);
    ++next;
  }
  if (next < fields.size()) return fail(kTrailingDataText);
  return out;
}

// ---------------------------------------------------------------------------
// Recomputation

struct Argon2Settings {
  argon2_type type;
  std::uint32_t version;
  std::uint32_t memory_kib;
  std::uint32_t passes;
  std::uint32_t lanes;
};

// Everything the recomputation needs, or nullopt when the string, though
// well-formed, does not describe an Argon2 hash this reader can redo.
std::optional<Argon2Settings> usable_settings(const PhcString& phc) {
  Argon2Settings settings{};
  if (phc.algorithm == "argon2id") settings.type = Argon2_id;
  else if (phc.algorithm == "argon2i") settings.type = Argon2_i;
  else if (phc.algorithm == "argon2d") settings.type = Argon2_d;
  else return std::nullopt;

  // Strings written before version 1.3 of the algorithm carry no version.
  settings.version = phc.version.value_or(ARGON2_VERSION_10);
  if (settings.version != ARGON2_VERSION_10 && settings.version != ARGON2_VERSION_13) return std::nullopt;

  std::optional<std::uint32_t> m, t, p;
  for (const auto& [name, value] : phc.params) {
    std::optional<std::uint32_t>* slot = name == "m" ? &m : name == "t" ? &t : name == "p" ? &p : nullptr;
    // A key id or associated data would need inputs that are not stored here.
    if (slot == nullptr) return std::nullopt;
    *slot = read_decimal(value);
    if (!*slot) return std::nullopt;
  }
  if (!m || !t || !p) return std::nullopt;
  settings.memory_kib = *m;
  settings.passes = *t;
  settings.lanes = *p;
  if (!phc.salt || !phc.hash) return std::nullopt;
  return settings;
}

bool exceeds_cost_bounds(const Argon2Settings& settings) {
  return settings.memory_kib > kMaxMemoryKib || settings.passes > kMaxPasses || settings.lanes > kMaxLanes;
}

bool password_matches(const std::string& password, const PhcString& phc, const Argon2Settings& settings) {
  if (phc.hash->size() > ARGON2_MAX_OUTLEN || phc.salt->size() > ARGON2_MAX_SALT_LENGTH ||
      password.size() > ARGON2_MAX_PWD_LENGTH)
    return false;

  Bytes computed(phc.hash->size());
  argon2_context context{};
  context.out = computed.data();
  context.outlen = static_cast<std::uint32_t>(computed.size());
  // Read only: the library writes to the password only when asked to wipe it.
  context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<std::uint8_t*>(phc.salt->data());
  context.saltlen = static_cast<std::uint32_t>(phc.salt->size());
  context.t_cost = settings.passes;
  context.m_cost = settings.memory_kib;
  context.lanes = settings.lanes;
  // Lanes are computed one after another: commands start no threads.
  context.threads = 1;
  context.version = settings.version;
  context.flags = ARGON2_DEFAULT_FLAGS;

  const int rc = argon2_ctx(&context, settings.type);
  const bool equal = rc == ARGON2_OK && CRYPTO_memcmp(computed.data(), phc.hash->data(), computed.size()) == 0;
  OPENSSL_cleanse(computed.data(), computed.size());
  return equal;
}

bool fill_from_os_random(unsigned char* buffer, std::size_t length) {
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got = getrandom(buffer + filled, length - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Role rules

bool role_may(std::string_view role, std::string_view operation) {
  if (operation == "user_manage" || operation == "security_manage") return role == "admin";
  if (operation == "payment_export" || operation == "payment_approve")
    return role == "admin" || role == "approver" || role == "accounting";
  if (operation == "accounting_export") return role == "admin" || role == "accounting";
  return false;
}

}  // namespace

Result<std::string> hash_password_argon2id(const std::string& password) {
  if (count_code_points(password) < kMinPasswordChars) return fail(kPasswordTooShortText);
  if (count_code_points(password) > kMaxPasswordChars) return fail(kPasswordTooLongText);

  unsigned char salt[kSaltBytes];
  if (!fill_from_os_random(salt, sizeof salt)) return fail(kRandomSourceText);

  std::string encoded(argon2_encodedlen(kPasses, kMemoryKib, kLanes, kSaltBytes, kHashBytes, Argon2_id), '\0');
  const int rc = argon2id_hash_encoded(kPasses, kMemoryKib, kLanes, password.data(), password.size(), salt,
                                       sizeof salt, kHashBytes, encoded.data(), encoded.size());
  OPENSSL_cleanse(salt, sizeof salt);
  if (rc != ARGON2_OK) return fail(argon2_error_message(rc));
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

Result<bool> verify_password_argon2id(const std::string& password, const std::string& encoded) {
  if (count_code_points(password) > kMaxPasswordChars) return fail(kPasswordTooLongText);
  auto phc = parse_phc(encoded);
  if (!phc) return Failure{phc.error()};
  const auto settings = usable_settings(*phc);
  if (!settings) return false;
  if (exceeds_cost_bounds(*settings)) return fail(kCostTooHighText);
  return password_matches(password, *phc, *settings);
}

bool authorize_operation(const AuthzRequest& request) { return role_may(request.role, request.operation); }

bool authorize_session_operation(const SessionAuthRequest& request) {
  if (text::is_blank(request.session_id)) return false;
  if (request.revoked) return false;
  // Both times come from the caller and may be anything in the 64-bit range;
  // the exact difference needs one more bit than either of them.
  const __int128 idle_ms = static_cast<__int128>(request.now_epoch_ms) - request.last_seen_epoch_ms;
  if (idle_ms > kMaxIdleMs) return false;
  if (request.operation == "password_reset") return request.role == "admin";
  return role_may(request.role, request.operation);
}

Result<SepaXsdValidationResult> validate_sepa_xsd(const std::string& xml, const std::string& xsd_path) {
  namespace ec = external_command;
  if (text::is_blank(xsd_path)) return fail("Kein XSD-Pfad im SEPA-Profil hinterlegt.");
  // A path typed as a URL, or a schema or file with a DOCTYPE in any
  // encoding, would have xmllint fetch or read what they name.
  if (auto refusal = xml_tools::refusal_of_file("XSD", xsd_path)) return fail(*refusal);
  if (auto refusal = xml_tools::refusal_of_document("XML", xml)) return fail(*refusal);
  // A fixed name in the shared temporary directory would let another local
  // user plant a link there; inside the private folder the name is harmless.
  // The folder and the file go when `dir` goes out of scope, whatever
  // happened to xmllint.
  auto dir = ec::TempDir::create("kovarin-sepa");
  if (!dir) return fail(dir.error());
  auto file = dir->write_file("kovarin-sepa-" + std::to_string(getpid()) + ".xml", xml);
  if (!file) return fail(file.error());
  auto outcome = ec::run(xml_tools::xmllint_schema_check(xsd_path, file->string()));
  if (!outcome) return fail("xmllint konnte nicht gestartet werden: " + outcome.error());
  SepaXsdValidationResult result;
  result.valid = outcome->succeeded();
  result.exit_code = outcome->exited ? outcome->exit_code : -1;
  result.stdout_text = ec::lossy_utf8(outcome->out);
  result.stderr_text = ec::lossy_utf8(outcome->err);
  return result;
}

}  // namespace lasuro::security

/*
 * Hashes and checks passwords with Argon2, decides by role which operations are allowed, and has
 * xmllint check SEPA XML against a schema.
 */
#pragma once

#include <cstdint>
#include <string>

#include "lib/json.hpp"

#include "lib/result.hpp"

namespace lasuro::security {

struct AuthzRequest {
  std::string role;
  std::string operation;
};

struct SessionAuthRequest {
  std::string session_id;
  std::string operation;
  std::string role;
  bool revoked = false;
  // Idle time up to and including 1,800,000 ms before now_epoch_ms passes.
  std::int64_t last_seen_epoch_ms = 0;
  std::int64_t now_epoch_ms = 0;
};

struct SepaXsdValidationResult {
  bool valid = false;
  // -1 when xmllint did not exit normally.
  std::int32_t exit_code = 0;
  std::string stdout_text;
  std::string stderr_text;
};

template <class Json>
void to_json(Json& j, const SepaXsdValidationResult& r) {
  j = Json{{"valid", r.valid}, {"exit_code", r.exit_code}, {"stdout", r.stdout_text}, {"stderr", r.stderr_text}};
}

Result<std::string> hash_password_argon2id(const std::string& password);
// False also covers a well-formed string without usable Argon2 settings; malformed strings and
// excessive costs are failures.
Result<bool> verify_password_argon2id(const std::string& password, const std::string& encoded);
bool authorize_operation(const AuthzRequest& request);
bool authorize_session_operation(const SessionAuthRequest& request);
Result<SepaXsdValidationResult> validate_sepa_xsd(const std::string& xml, const std::string& xsd_path);

}  // namespace lasuro::security

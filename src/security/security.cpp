#include "security/security.hpp"

#include "lib/not_available.hpp"

namespace lasuro::security {

Result<std::string> hash_password_argon2id(const std::string&) { return fail(kNotAvailableText); }
Result<bool> verify_password_argon2id(const std::string&, const std::string&) { return fail(kNotAvailableText); }
bool authorize_operation(const AuthzRequest&) { return false; }
bool authorize_session_operation(const SessionAuthRequest&) { return false; }
Result<SepaXsdValidationResult> validate_sepa_xsd(const std::string&, const std::string&) {
  return fail(kNotAvailableText);
}

}  // namespace lasuro::security

#include "audit/audit.hpp"

#include "lib/not_available.hpp"

namespace lasuro::audit {

Result<std::vector<AuditEntry>> get_audit_history(const AppHandle&) { return fail(kNotAvailableText); }
Result<std::vector<AuditEntry>> filter_audit_history(const AppHandle&, const std::optional<std::string>&,
                                                     const std::optional<std::string>&,
                                                     const std::optional<std::string>&,
                                                     const std::optional<std::string>&) {
  return fail(kNotAvailableText);
}
Result<std::string> export_audit_history(const AppHandle&) { return fail(kNotAvailableText); }
Result<std::string> sign_audit_export(const AppHandle&) { return fail(kNotAvailableText); }
Result<bool> audit_before_database_change(const AppHandle&, const std::string&, const std::string&,
                                          const std::string&) {
  return fail(kNotAvailableText);
}

}  // namespace lasuro::audit

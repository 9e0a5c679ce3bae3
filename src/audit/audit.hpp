#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"

#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace lasuro::audit {

struct AuditEntry {
  std::string action;
  std::string entity;
  std::string timestamp;
  std::string user_id;
};
LASURO_JSON_RECORD(AuditEntry, action, entity, timestamp, user_id)

// The whole log, newest first; creates the table on a database without it.
Result<std::vector<AuditEntry>> get_audit_history(const AppHandle& handle);
// Absent or null arguments are not given; an empty user id or action counts as
// not given, an empty date does not. Dates compare as text with created_at.
Result<std::vector<AuditEntry>> filter_audit_history(const AppHandle& handle,
                                                     const std::optional<std::string>& from_date,
                                                     const std::optional<std::string>& to_date,
                                                     const std::optional<std::string>& user_id,
                                                     const std::optional<std::string>& action);
// The log as text under a fixed header, newest first, one line per entry.
Result<std::string> export_audit_history(const AppHandle& handle);
// SHA-256 of the export text as it stands now, 64 lowercase hex digits.
Result<std::string> sign_audit_export(const AppHandle& handle);
Result<bool> audit_before_database_change(const AppHandle& handle, const std::string& action,
                                          const std::string& entity, const std::string& user_id);

// The entries whose user_id, respectively action, equals the text exactly.
std::vector<AuditEntry> filter_user(const std::vector<AuditEntry>& entries, const std::string& user_id);
std::vector<AuditEntry> filter_action(const std::vector<AuditEntry>& entries, const std::string& action);

}  // namespace lasuro::audit

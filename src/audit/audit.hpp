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

Result<std::vector<AuditEntry>> get_audit_history(const AppHandle& handle);
Result<std::vector<AuditEntry>> filter_audit_history(const AppHandle& handle,
                                                     const std::optional<std::string>& from_date,
                                                     const std::optional<std::string>& to_date,
                                                     const std::optional<std::string>& user_id,
                                                     const std::optional<std::string>& action);
Result<std::string> export_audit_history(const AppHandle& handle);
Result<std::string> sign_audit_export(const AppHandle& handle);
Result<bool> audit_before_database_change(const AppHandle& handle, const std::string& action,
                                          const std::string& entity, const std::string& user_id);

}  // namespace lasuro::audit

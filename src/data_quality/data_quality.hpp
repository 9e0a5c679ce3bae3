#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/json.hpp"

#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace lasuro::data_quality {

struct OrphanRecord {
  std::string table_name;
  std::string record_id;
  std::string reason;
};
LASURO_JSON_RECORD(OrphanRecord, table_name, record_id, reason)

struct QualityAlert {
  std::string metric;
  std::int64_t current_value = 0;
  std::int64_t threshold = 0;
  std::string status;
};
LASURO_JSON_RECORD(QualityAlert, metric, current_value, threshold, status)

struct QualityReport {
  std::string report_id;
  std::string period;
  double quality_score = 0;
  std::uint64_t issues_found = 0;
  std::string summary;
};
LASURO_JSON_RECORD(QualityReport, report_id, period, quality_score, issues_found, summary)

struct FeatureRecord {
  std::string id;
  std::string name;
  std::string status;
};
LASURO_JSON_RECORD(FeatureRecord, id, name, status)

// Each check opens its own connection to the main database (creating the
// file when it is missing) and answers the orphaned rows in the
// database's order; a failure of any step is the database's text.
Result<std::vector<OrphanRecord>> find_orphan_invoices(const AppHandle& handle);
Result<std::vector<OrphanRecord>> find_orphan_invoice_items(const AppHandle& handle);
Result<std::vector<OrphanRecord>> find_orphan_payment_allocations(const AppHandle& handle);
Result<std::vector<OrphanRecord>> generate_data_quality_report(const AppHandle& handle);
QualityReport create_quality_report(const std::string& period, double quality_score, std::uint64_t issues_found);
QualityReport create_quality_report_command(const std::string& period, const std::vector<double>& scores,
                                            std::uint64_t issues_found);
QualityAlert create_quality_alert(const std::string& metric, std::int64_t current_value, std::int64_t threshold);
QualityAlert acknowledge_quality_alert_command(const QualityAlert& alert);
std::vector<QualityAlert> get_quality_alert_history();
// The process-wide list of feature records, in creation order; it lives in
// memory only and is empty at every start.
Result<std::vector<FeatureRecord>> load_feature_records_command();
Result<FeatureRecord> create_feature_record_command(const std::string& id, const std::string& name);

}  // namespace lasuro::data_quality

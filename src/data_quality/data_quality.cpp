#include "data_quality/data_quality.hpp"

#include "database_migrations/database_migrations.hpp"
#include "lib/not_available.hpp"

namespace lasuro::data_quality {

Result<std::filesystem::path> db(const AppHandle& handle) { return database_migrations::main_database_path(handle); }

Result<std::vector<OrphanRecord>> find_orphan_invoices(const AppHandle&) { return fail(kNotAvailableText); }
Result<std::vector<OrphanRecord>> find_orphan_invoice_items(const AppHandle&) { return fail(kNotAvailableText); }
Result<std::vector<OrphanRecord>> find_orphan_payment_allocations(const AppHandle&) {
  return fail(kNotAvailableText);
}
Result<std::vector<OrphanRecord>> generate_data_quality_report(const AppHandle&) { return fail(kNotAvailableText); }
QualityReport create_quality_report(const std::string& period, double, std::uint64_t) { return {"", period, 0, 0, ""}; }
QualityReport create_quality_report_command(const std::string& period, const std::vector<double>&, std::uint64_t) {
  return {"", period, 0, 0, ""};
}
QualityAlert create_quality_alert(const std::string& metric, std::int64_t, std::int64_t) { return {metric, 0, 0, ""}; }
QualityAlert acknowledge_quality_alert_command(const QualityAlert& alert) { return alert; }
std::vector<QualityAlert> get_quality_alert_history() { return {}; }
std::vector<FeatureRecord> load_feature_records_command() { return {}; }
FeatureRecord create_feature_record_command(const std::string& id, const std::string& name) {
  return {id, name, "created"};
}

}  // namespace lasuro::data_quality

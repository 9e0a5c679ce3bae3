/*
 * Builds quality alerts and reports from the caller's numbers and keeps a process-wide list of
 * feature records. The alert and report functions store nothing, so an acknowledged alert exists
 * only in the returned value. The two feature commands share one mutex-guarded list: creating
 * appends to it, loading copies it out.
 */
#include <algorithm>
#include <mutex>
#include <system_error>

#include "data_quality/data_quality.hpp"
#include "lib/text/decimal.hpp"
#include "lib/text/utf8.hpp"

namespace lasuro::data_quality {
namespace {

using text::two_decimals;

constexpr const char* kFeatureLockFailed = "Feature Storage Lock Fehler";

struct FeatureStorage {
  std::mutex lock;
  std::vector<FeatureRecord> records;
};

// Built on the first call, which C++ makes thread-safe, and shared by both feature commands from
// then on.
FeatureStorage& feature_storage() {
  static FeatureStorage storage;
  return storage;
}

}  // namespace

// A value equal to the threshold still passes: with threshold 10, 10 gives OK and 11 gives
// WARNING.
QualityAlert create_quality_alert(const std::string& metric, std::int64_t current_value, std::int64_t threshold) {
  return {metric, current_value, threshold, current_value > threshold ? "WARNING" : "OK"};
}

QualityAlert acknowledge_quality_alert_command(const QualityAlert& alert) {
  QualityAlert acknowledged = alert;
  acknowledged.status = "ACKNOWLEDGED";
  return acknowledged;
}

// Alerts are not kept anywhere, so there is never a history to answer.
std::vector<QualityAlert> get_quality_alert_history() { return {}; }

QualityReport create_quality_report(const std::string& period, double quality_score, std::uint64_t issues_found) {
  std::string summary = issues_found > 0 ? std::to_string(issues_found) + " Qualitätsprobleme erkannt"
                                         : "Keine Qualitätsprobleme erkannt";
  return {"QUALITY-" + period, period, quality_score, issues_found, std::move(summary)};
}

QualityReport create_quality_report_command(const std::string& period, const std::vector<double>& scores,
                                            std::uint64_t issues_found) {
  // Without scores these starting values stand: score 100 beside an average of 0 and the level
  // "Keine Daten".
  double score = 100.0;
  double average = 0.0;
  const char* level = "Keine Daten";
  if (!scores.empty()) {
    const auto count = static_cast<double>(scores.size());
    const auto below =
        static_cast<double>(std::count_if(scores.begin(), scores.end(), [](double s) { return s < 100.0; }));
    // The score is the share of values at 100 or above, not their mean: 100, 80 and 60 give (3 -
    // 2) / 3 * 100, about 33.33, while their average of 80 sets the level "Beobachten".
    score = (count - below) / count * 100.0;
    double sum = 0.0;
    for (double s : scores) sum += s;
    average = sum / count;
    level = average >= 90.0 ? "Stabil" : average >= 70.0 ? "Beobachten" : "Kritisch";
  }
  std::string summary = std::string("Qualitätstrend: ") + level + " | Durchschnitt: " + two_decimals(average) +
                        "% | Score: " + two_decimals(score) + "%";
  return {"REPORT-" + period, period, score, issues_found, std::move(summary)};
}

Result<FeatureRecord> create_feature_record_command(const std::string& id, const std::string& name) {
  FeatureRecord record{id, name, "created"};
  if (text::is_blank(record.id)) return fail("Feature ID fehlt");
  if (text::is_blank(record.name)) return fail("Feature Name fehlt");
  auto& storage = feature_storage();
  try {
    std::lock_guard guard(storage.lock);
    storage.records.push_back(record);
  } catch (const std::system_error&) {
    return fail(kFeatureLockFailed);
  }
  return record;
}

Result<std::vector<FeatureRecord>> load_feature_records_command() {
  auto& storage = feature_storage();
  try {
    std::lock_guard guard(storage.lock);
    // The copy is made before guard releases the lock, so later creates cannot disturb it.
    return storage.records;
  } catch (const std::system_error&) {
    return fail(kFeatureLockFailed);
  }
}

}  // namespace lasuro::data_quality

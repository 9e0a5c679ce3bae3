#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <system_error>

#include "data_quality/data_quality.hpp"

namespace lasuro::data_quality {
namespace {

constexpr const char* kFeatureLockFailed = "Feature Storage Lock Fehler";

// Two decimals with a decimal point whatever the process locale says (GTK
// switches LC_NUMERIC to the user's locale, which would write a comma).
std::string two_decimals(double value) {
  std::array<char, 400> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
  if (ec != std::errc{}) return "0.00";
  return std::string(buffer.data(), end);
}

// Unicode White_Space, so that a name of no-break spaces counts as blank too.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when the UTF-8 text holds nothing but white space. Bytes that are not
// valid UTF-8 count as content.
bool is_blank(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x06 ? 2
                         : (lead >> 4) == 0x0E ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    if (!is_white_space(c)) return false;
    i += length;
  }
  return true;
}

struct FeatureStorage {
  std::mutex lock;
  std::vector<FeatureRecord> records;
};

FeatureStorage& feature_storage() {
  static FeatureStorage storage;
  return storage;
}

}  // namespace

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
  double score = 100.0;
  double average = 0.0;
  const char* level = "Keine Daten";
  if (!scores.empty()) {
    const auto count = static_cast<double>(scores.size());
    const auto below =
        static_cast<double>(std::count_if(scores.begin(), scores.end(), [](double s) { return s < 100.0; }));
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
  if (is_blank(record.id)) return fail("Feature ID fehlt");
  if (is_blank(record.name)) return fail("Feature Name fehlt");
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
    return storage.records;
  } catch (const std::system_error&) {
    return fail(kFeatureLockFailed);
  }
}

}  // namespace lasuro::data_quality

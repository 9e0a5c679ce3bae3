#include "lib/commands.hpp"

#include <functional>
#include <string_view>
#include <unordered_map>

#include "audit/audit.hpp"
#include "backup/backup.hpp"
#include "data_quality/data_quality.hpp"
#include "database_migrations/database_migrations.hpp"
#include "html_pdf/html_pdf.hpp"
#include "journal_pdf/journal_pdf.hpp"
#include "lib/args.hpp"
#include "payment/payment.hpp"
#include "printer/printer.hpp"
#include "security/security.hpp"
#include "zugferd_pipeline/zugferd_pipeline.hpp"
#include "zugferd_xml_validation/zugferd_xml_validation.hpp"

namespace lasuro::bridge {
namespace {

template <class T>
Json to_json_value(const T& value) {
  return Json(value);
}
inline Json to_json_value(const Unit&) { return Json(nullptr); }

template <class T>
Answer answer(const Result<T>& result) {
  if (!result) return Failure{result.error()};
  return to_json_value(result.value());
}

template <class T>
Answer answer(const T& value) {
  return to_json_value(value);
}

// Takes one argument or leaves the adapter with the bridge's rejection text.
#define TAKE(var, expr)                          \
  auto var##_taken = (expr);                     \
  if (!var##_taken) return Failure{var##_taken.error()}; \
  auto& var = var##_taken.value();

using Adapter = std::function<Answer(const Args&, const AppHandle&)>;

Result<security::AuthzRequest> read_authz(const RecordReader& r) {
  security::AuthzRequest out;
  auto role = r.text("role", 0);
  if (!role) return Failure{role.error()};
  auto operation = r.text("operation", 1);
  if (!operation) return Failure{operation.error()};
  out.role = *role;
  out.operation = *operation;
  return out;
}

Result<security::SessionAuthRequest> read_session_auth(const RecordReader& r) {
  security::SessionAuthRequest out;
  auto session_id = r.text("session_id", 0);
  if (!session_id) return Failure{session_id.error()};
  auto operation = r.text("operation", 1);
  if (!operation) return Failure{operation.error()};
  auto role = r.text("role", 2);
  if (!role) return Failure{role.error()};
  auto revoked = r.boolean("revoked", 3);
  if (!revoked) return Failure{revoked.error()};
  auto last_seen = r.i64("last_seen_epoch_ms", 4);
  if (!last_seen) return Failure{last_seen.error()};
  auto now = r.i64("now_epoch_ms", 5);
  if (!now) return Failure{now.error()};
  out.session_id = *session_id;
  out.operation = *operation;
  out.role = *role;
  out.revoked = *revoked;
  out.last_seen_epoch_ms = *last_seen;
  out.now_epoch_ms = *now;
  return out;
}

Result<data_quality::QualityAlert> read_quality_alert(const RecordReader& r) {
  data_quality::QualityAlert out;
  auto metric = r.text("metric", 0);
  if (!metric) return Failure{metric.error()};
  auto current = r.i64("current_value", 1);
  if (!current) return Failure{current.error()};
  auto threshold = r.i64("threshold", 2);
  if (!threshold) return Failure{threshold.error()};
  auto status = r.text("status", 3);
  if (!status) return Failure{status.error()};
  out.metric = *metric;
  out.current_value = *current;
  out.threshold = *threshold;
  out.status = *status;
  return out;
}

struct Command {
  const char* name;
  Adapter adapter;
};

// The 43 commands, each with its argument keys in the order they are taken.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      {"migrate_materials_18",
       [](const Args&, const AppHandle& h) { return answer(database_migrations::migrate_materials_18(h)); }},
      {"migrate_services_19",
       [](const Args&, const AppHandle& h) { return answer(database_migrations::migrate_services_19(h)); }},
      {"hash_password_argon2id",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(password, a.text("password"));
         return answer(security::hash_password_argon2id(password));
       }},
      {"verify_password_argon2id",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(password, a.text("password"));
         TAKE(encoded, a.text("encoded"));
         return answer(security::verify_password_argon2id(password, encoded));
       }},
      {"authorize_operation",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(request, a.record<security::AuthzRequest>("request", "AuthzRequest", 2, read_authz));
         return answer(security::authorize_operation(request));
       }},
      {"authorize_session_operation",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(request,
              a.record<security::SessionAuthRequest>("request", "SessionAuthRequest", 6, read_session_auth));
         return answer(security::authorize_session_operation(request));
       }},
      {"export_html_pdf",
       [](const Args& a, const AppHandle& app) -> Answer {
         TAKE(html, a.text("html"));
         TAKE(output_pdf, a.text("outputPdf"));
         return answer(html_pdf::export_html_pdf(html, output_pdf, app));
       }},
      {"preview_html_pdf",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(html, a.text("html"));
         return answer(html_pdf::preview_html_pdf(html));
       }},
      {"export_journal_pdf",
       [](const Args& a, const AppHandle& app) -> Answer {
         TAKE(html, a.text("html"));
         TAKE(output_pdf, a.text("outputPdf"));
         return answer(journal_pdf::export_journal_pdf(html, output_pdf, app));
       }},
      {"list_printers", [](const Args&, const AppHandle&) { return answer(printer::list_printers()); }},
      {"get_printer_options",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(name, a.text("printer"));
         return answer(printer::get_printer_options(name));
       }},
      {"print_html",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(name, a.text("printer"));
         TAKE(html, a.text("html"));
         TAKE(copies, a.u32("copies"));
         TAKE(orientation, a.text("orientation"));
         TAKE(options, a.text_map("options"));
         return answer(printer::print_html(name, html, copies, orientation, options));
       }},
      {"print_pdf",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(name, a.text("printer"));
         TAKE(pdf_path, a.text("pdfPath"));
         TAKE(copies, a.u32("copies"));
         TAKE(orientation, a.text("orientation"));
         return answer(printer::print_pdf(name, pdf_path, copies, orientation));
       }},
      {"create_zugferd_pdfa3",
       [](const Args& a, const AppHandle& h) -> Answer {
         TAKE(html, a.text("html"));
         TAKE(xml, a.text("xml"));
         TAKE(output_pdf, a.text("outputPdf"));
         TAKE(profile, a.optional_text("profile"));
         return answer(zugferd_pipeline::create_zugferd_pdfa3(h, html, xml, output_pdf, profile));
       }},
      {"zugferd_tool_status",
       [](const Args&, const AppHandle& h) { return answer(zugferd_pipeline::zugferd_tool_status(h)); }},
      {"validate_zugferd_xml",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(xml_path, a.text("xmlPath"));
         TAKE(schema_path, a.text("schemaPath"));
         TAKE(xsl_path, a.text("schematronXslPath"));
         return answer(zugferd_xml_validation::validate_zugferd_xml(xml_path, schema_path, xsl_path));
       }},
      {"zugferd_xml_tool_status",
       [](const Args&, const AppHandle&) { return answer(zugferd_xml_validation::zugferd_xml_tool_status()); }},
      {"book_outgoing_invoice_payment",
       [](const Args& a, const AppHandle& h) -> Answer {
         TAKE(invoice_id, a.text("invoiceId"));
         TAKE(amount, a.f64("amount"));
         TAKE(payment_date, a.text("paymentDate"));
         TAKE(reference, a.text("reference"));
         TAKE(payment_id, a.text("paymentId"));
         return answer(
             payment::book_outgoing_invoice_payment(h, invoice_id, amount, payment_date, reference, payment_id));
       }},
      {"reverse_payment_allocation",
       [](const Args& a, const AppHandle& h) -> Answer {
         TAKE(allocation_id, a.text("allocationId"));
         TAKE(amount, a.optional_f64("amount"));
         TAKE(reason, a.optional_text("reason"));
         TAKE(reversal_id, a.text("reversalId"));
         return answer(payment::reverse_payment_allocation(h, allocation_id, amount, reason, reversal_id));
       }},
      {"validate_sepa_xsd",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(xml, a.text("xml"));
         TAKE(xsd_path, a.text("xsdPath"));
         return answer(security::validate_sepa_xsd(xml, xsd_path));
       }},
      {"create_sqlite_backup",
       [](const Args& a, const AppHandle& h) -> Answer {
         TAKE(label, a.text("label"));
         return answer(backup::create_sqlite_backup(h, label));
       }},
      {"list_sqlite_backups", [](const Args&, const AppHandle& h) { return answer(backup::list_sqlite_backups(h)); }},
      {"restore_sqlite_backup",
       [](const Args& a, const AppHandle& h) -> Answer {
         TAKE(backup_path, a.text("backupPath"));
         TAKE(confirmation, a.text("confirmation"));
         return answer(backup::restore_sqlite_backup(h, backup_path, confirmation));
       }},
      {"diagnose_sqlite_database",
       [](const Args&, const AppHandle& h) { return answer(backup::diagnose_sqlite_database(h)); }},
      {"restore_restart_required_140",
       [](const Args&, const AppHandle&) { return answer(backup::restore_restart_required_140()); }},
      {"create_backup_command",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(id, a.text("id"));
         return answer(backup::create_backup_command(id));
       }},
      {"list_backup_records_command",
       [](const Args&, const AppHandle&) { return answer(backup::list_backup_records_command()); }},
      {"get_audit_history", [](const Args&, const AppHandle& h) { return answer(audit::get_audit_history(h)); }},
      {"filter_audit_history",
       [](const Args& a, const AppHandle& h) -> Answer {
         TAKE(from_date, a.optional_text("fromDate"));
         TAKE(to_date, a.optional_text("toDate"));
         TAKE(user_id, a.optional_text("userId"));
         TAKE(action, a.optional_text("action"));
         return answer(audit::filter_audit_history(h, from_date, to_date, user_id, action));
       }},
      {"export_audit_history",
       [](const Args&, const AppHandle& h) { return answer(audit::export_audit_history(h)); }},
      {"sign_audit_export", [](const Args&, const AppHandle& h) { return answer(audit::sign_audit_export(h)); }},
      {"audit_before_database_change",
       [](const Args& a, const AppHandle& h) -> Answer {
         TAKE(action, a.text("action"));
         TAKE(entity, a.text("entity"));
         TAKE(user_id, a.text("userId"));
         return answer(audit::audit_before_database_change(h, action, entity, user_id));
       }},
      {"find_orphan_invoices",
       [](const Args&, const AppHandle& h) { return answer(data_quality::find_orphan_invoices(h)); }},
      {"find_orphan_invoice_items",
       [](const Args&, const AppHandle& h) { return answer(data_quality::find_orphan_invoice_items(h)); }},
      {"find_orphan_payment_allocations",
       [](const Args&, const AppHandle& h) { return answer(data_quality::find_orphan_payment_allocations(h)); }},
      {"generate_data_quality_report",
       [](const Args&, const AppHandle& h) { return answer(data_quality::generate_data_quality_report(h)); }},
      {"create_quality_report",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(period, a.text("period"));
         TAKE(score, a.f64("qualityScore"));
         TAKE(issues, a.size("issuesFound"));
         return answer(data_quality::create_quality_report(period, score, issues));
       }},
      {"create_quality_report_command",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(period, a.text("period"));
         TAKE(scores, a.floats("scores"));
         TAKE(issues, a.size("issuesFound"));
         return answer(data_quality::create_quality_report_command(period, scores, issues));
       }},
      {"create_quality_alert",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(metric, a.text("metric"));
         TAKE(current, a.i64("currentValue"));
         TAKE(threshold, a.i64("threshold"));
         return answer(data_quality::create_quality_alert(metric, current, threshold));
       }},
      {"acknowledge_quality_alert_command",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(alert, a.record<data_quality::QualityAlert>("alert", "QualityAlert", 4, read_quality_alert));
         return answer(data_quality::acknowledge_quality_alert_command(alert));
       }},
      {"get_quality_alert_history",
       [](const Args&, const AppHandle&) { return answer(data_quality::get_quality_alert_history()); }},
      {"load_feature_records_command",
       [](const Args&, const AppHandle&) { return answer(data_quality::load_feature_records_command()); }},
      {"create_feature_record_command",
       [](const Args& a, const AppHandle&) -> Answer {
         TAKE(id, a.text("id"));
         TAKE(name, a.text("name"));
         return answer(data_quality::create_feature_record_command(id, name));
       }},
  };
  return table;
}

#undef TAKE

const std::unordered_map<std::string_view, const Adapter*>& command_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const Adapter*> map;
    for (const auto& command : command_table()) map.emplace(command.name, &command.adapter);
    return map;
  }();
  return index;
}

}  // namespace

std::optional<Answer> dispatch(const std::string& name, const Json* body, const AppHandle& handle) {
  const auto& index = command_index();
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  Args args(name, body);
  try {
    return (*it->second)(args, handle);
  } catch (const std::exception& e) {
    // Nothing may cross the bridge as an exception; a throw here is a defect
    // of the command, reported as its failure text.
    return Answer(fail(e.what()));
  }
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const auto& command : command_table()) names.emplace_back(command.name);
  return names;
}

}  // namespace lasuro::bridge

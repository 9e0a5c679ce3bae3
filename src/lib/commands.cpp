/*
 * Turns a command name and its JSON arguments into a call of the backup, payment, audit, printing
 * and other modules, and the outcome into an answer. A table ties a name to its marks and an
 * adapter; the adapter decodes the arguments and binds them into a callable without running it.
 * PreparedCommand::run later applies the marks and makes the call, possibly on another thread, so
 * the callable holds its own copies. The table, its index and one mutex are built on first use and
 * shared by the whole process. prepare comes before run; dispatch does both on the calling thread.
 */
#include "lib/commands.hpp"

#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "audit/audit.hpp"
#include "backup/backup.hpp"
#include "backup/restart_flag.hpp"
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

// Leaves the conversion to Json's own constructor, so a command may return what Json can be built
// from. A new return type needs such a conversion, or its table entry does not compile.
template <class T>
Json to_json_value(const T& value) {
  return Json(value);
}
// Being no template, this overload wins for Unit, so a command with nothing to return answers
// null.
inline Json to_json_value(const Unit&) { return Json(nullptr); }

// Preferred over the plain-value overload below because Result<T> is the more specialised match. A
// failure passes on its text unchanged; a success is unwrapped first, so that the value and not
// the Result is converted.
template <class T>
Answer answer(const Result<T>& result) {
  if (!result) return Failure{result.error()};
  return to_json_value(result.value());
}

// Serves handlers that return a bare value instead of a Result; what they return becomes a
// successful answer.
template <class T>
Answer answer(const T& value) {
  return to_json_value(value);
}

using Call = PreparedCommand::Call;
using Prepared = Result<Call>;

// The handler call with the arguments already taken; `handler` returns the
// command's value or its Result.
template <class Handler>
Prepared bind_call(Handler handler) {
  // The closure owns a copy of the handler and, through it, of the captured arguments. handler()
  // runs when the Call is invoked, which may be long after the adapter has returned.
  return Call([handler] { return answer(handler()); });
}

// Takes one argument or leaves the adapter with the bridge's rejection text.
#define TAKE(var, expr)                          \
  auto var##_taken = (expr);                     \
  if (!var##_taken) return Failure{var##_taken.error()}; \
  auto& var = var##_taken.value();

// Decodes the arguments in the handler's parameter order and binds them to
// the handler without calling it.
using Adapter = std::function<Prepared(const Args&, const AppHandle&)>;

// Stops at the first field that cannot be read and returns the bare reason, which Args::record
// completes with the argument's key. The positions 0 and 1 count when the page sends an array
// instead of an object; they must stay in step with the field count 2 in the table.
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

// Reads six fields, by name or by position. The array ["s1", "read", "clerk", false, 1000, 2000]
// gives session_id "s1", operation "read", role "clerk", revoked false, last_seen_epoch_ms 1000
// and now_epoch_ms 2000. Swapping two indexes of the same type would go unnoticed by the type
// checks and mix up the fields of an array.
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
  // The record is filled after the last field has been read, so a failure above returns a reason
  // and no partly filled record.
  out.session_id = *session_id;
  out.operation = *operation;
  out.role = *role;
  out.revoked = *revoked;
  out.last_seen_epoch_ms = *last_seen;
  out.now_epoch_ms = *now;
  return out;
}

// Works like the readers above, with four fields. The two numbers are read as signed 64-bit
// integers, and metric and status are taken as text without comparing them with a list of known
// values.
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

// Marks of the command table.
enum Mark : unsigned {
  // With no bit set, run neither waits for the lock nor looks at the restart flag, and
  // runs_off_main_thread answers false.
  kPlain = 0,
  // Refused with the restart text once a restore has completed in this
  // process, before the command touches any file or the database.
  kRefusesAfterRestore = 1u << 0,
  // Runs on a worker thread; the window and other requests are answered meanwhile.
  kOffMainThread = 1u << 1,
  // Copies or reads the main database file as a whole: two of them at once
  // would write the same time-stamped backup or safety-copy name, or read a
  // file that a restore is replacing. They run one after the other, and the
  // restart check comes after the wait, so a command queued behind a restore
  // sees the flag that restore set.
  kOneAtATime = 1u << 2,
};

// One row of the table. The name must outlive the index, which keeps a view of it instead of a
// copy; the string literals used below do.
struct Command {
  const char* name;
  unsigned marks;
  Adapter adapter;
};

// The 43 commands, each with its marks and its argument keys in the order
// they are taken.
const std::vector<Command>& command_table() {
  // Built once, on first use, and const afterwards. The index stores pointers to these elements,
  // so the vector must not grow or be reordered after that.
  static const std::vector<Command> table = {
      {"migrate_materials_18", kPlain,
       [](const Args&, const AppHandle& h) {
         // h is a reference, but [=] copies the object it refers to, so the bound call does not
         // depend on the caller's handle still being there.
         return bind_call([=] { return database_migrations::migrate_materials_18(h); });
       }},
      {"migrate_services_19", kPlain,
       [](const Args&, const AppHandle& h) {
         return bind_call([=] { return database_migrations::migrate_services_19(h); });
       }},
      {"hash_password_argon2id", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         // TAKE may return a Failure from the lambda while the last line returns a bound call. The
         // lambda therefore names Prepared as its return type; without it the two return types
         // would conflict.
         TAKE(password, a.text("password"));
         // password refers to a local of this adapter. [=] copies the text itself, while a capture
         // by reference would dangle as soon as the adapter returns.
         return bind_call([=] { return security::hash_password_argon2id(password); });
       }},
      {"verify_password_argon2id", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(password, a.text("password"));
         // Reached once password has been taken: when both keys are missing, the answer names
         // password.
         TAKE(encoded, a.text("encoded"));
         return bind_call([=] { return security::verify_password_argon2id(password, encoded); });
       }},
      {"authorize_operation", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         // The 2 is the number of fields read_authz reads. A value of the wrong shape is rejected
         // by Args::record before the reader is called.
         TAKE(request, a.record<security::AuthzRequest>("request", "AuthzRequest", 2, read_authz));
         return bind_call([=] { return security::authorize_operation(request); });
       }},
      {"authorize_session_operation", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         // The 6 must match the positions 0 to 5 in read_session_auth; a field added there has to
         // be counted here too.
         TAKE(request,
              a.record<security::SessionAuthRequest>("request", "SessionAuthRequest", 6, read_session_auth));
         return bind_call([=] { return security::authorize_session_operation(request); });
       }},
      {"export_html_pdf", kRefusesAfterRestore | kOffMainThread,
       [](const Args& a, const AppHandle& h) -> Prepared {
         // The marks 1 and 2 add up to 3: this runs on a worker thread and is refused after a
         // restore, but does not wait for its turn behind backups.
         TAKE(html, a.text("html"));
         TAKE(output_pdf, a.text("outputPdf"));
         return bind_call([=] { return html_pdf::export_html_pdf(html, output_pdf, h); });
       }},
      {"preview_html_pdf", kRefusesAfterRestore | kOffMainThread,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(html, a.text("html"));
         return bind_call([=] { return html_pdf::preview_html_pdf(html); });
       }},
      {"export_journal_pdf", kRefusesAfterRestore | kOffMainThread,
       [](const Args& a, const AppHandle& h) -> Prepared {
         TAKE(html, a.text("html"));
         TAKE(output_pdf, a.text("outputPdf"));
         return bind_call([=] { return journal_pdf::export_journal_pdf(html, output_pdf, h); });
       }},
      {"list_printers", kOffMainThread,
       [](const Args&, const AppHandle&) { return bind_call([=] { return printer::list_printers(); }); }},
      {"get_printer_options", kOffMainThread,
       [](const Args& a, const AppHandle&) -> Prepared {
         // The page's key is "printer", while the local is called name; renaming the local does
         // not change what the page must send.
         TAKE(name, a.text("printer"));
         return bind_call([=] { return printer::get_printer_options(name); });
       }},
      {"print_html", kOffMainThread,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(name, a.text("printer"));
         TAKE(html, a.text("html"));
         TAKE(copies, a.u32("copies"));
         TAKE(orientation, a.text("orientation"));
         TAKE(options, a.text_map("options"));
         return bind_call([=] { return printer::print_html(name, html, copies, orientation, options); });
       }},
      {"print_pdf", kOffMainThread,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(name, a.text("printer"));
         TAKE(pdf_path, a.text("pdfPath"));
         TAKE(copies, a.u32("copies"));
         TAKE(orientation, a.text("orientation"));
         return bind_call([=] { return printer::print_pdf(name, pdf_path, copies, orientation); });
       }},
      {"create_zugferd_pdfa3", kRefusesAfterRestore | kOffMainThread,
       [](const Args& a, const AppHandle& h) -> Prepared {
         TAKE(html, a.text("html"));
         TAKE(xml, a.text("xml"));
         TAKE(output_pdf, a.text("outputPdf"));
         // An absent or null profile is no error and reaches the pipeline as an empty optional. A
         // value that cannot be decoded still rejects the request.
         TAKE(profile, a.optional_text("profile"));
         return bind_call([=] { return zugferd_pipeline::create_zugferd_pdfa3(h, html, xml, output_pdf, profile); });
       }},
      {"zugferd_tool_status", kPlain,
       [](const Args&, const AppHandle& h) {
         return bind_call([=] { return zugferd_pipeline::zugferd_tool_status(h); });
       }},
      {"validate_zugferd_xml", kOffMainThread,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(xml_path, a.text("xmlPath"));
         TAKE(schema_path, a.text("schemaPath"));
         TAKE(xsl_path, a.text("schematronXslPath"));
         return bind_call([=] {
           return zugferd_xml_validation::validate_zugferd_xml(xml_path, schema_path, xsl_path);
         });
       }},
      {"zugferd_xml_tool_status", kPlain,
       [](const Args&, const AppHandle&) {
         return bind_call([=] { return zugferd_xml_validation::zugferd_xml_tool_status(); });
       }},
      {"book_outgoing_invoice_payment", kRefusesAfterRestore,
       [](const Args& a, const AppHandle& h) -> Prepared {
         TAKE(invoice_id, a.text("invoiceId"));
         TAKE(amount, a.f64("amount"));
         TAKE(payment_date, a.text("paymentDate"));
         TAKE(reference, a.text("reference"));
         TAKE(payment_id, a.text("paymentId"));
         return bind_call([=] {
           return payment::book_outgoing_invoice_payment(h, invoice_id, amount, payment_date, reference, payment_id);
         });
       }},
      {"reverse_payment_allocation", kRefusesAfterRestore,
       [](const Args& a, const AppHandle& h) -> Prepared {
         TAKE(allocation_id, a.text("allocationId"));
         // Without an amount the request is still accepted, and the payment module receives an
         // empty optional rather than 0, so it can tell "not given" from a given zero.
         TAKE(amount, a.optional_f64("amount"));
         TAKE(reason, a.optional_text("reason"));
         TAKE(reversal_id, a.text("reversalId"));
         return bind_call([=] {
           return payment::reverse_payment_allocation(h, allocation_id, amount, reason, reversal_id);
         });
       }},
      {"validate_sepa_xsd", kOffMainThread,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(xml, a.text("xml"));
         TAKE(xsd_path, a.text("xsdPath"));
         return bind_call([=] { return security::validate_sepa_xsd(xml, xsd_path); });
       }},
      {"create_sqlite_backup", kRefusesAfterRestore | kOffMainThread | kOneAtATime,
       [](const Args& a, const AppHandle& h) -> Prepared {
         // This command carries all three marks, 1 + 2 + 4 = 7. It may have to wait for the lock,
         // and the worker thread keeps that wait away from the window.
         TAKE(label, a.text("label"));
         return bind_call([=] { return backup::create_sqlite_backup(h, label); });
       }},
      {"list_sqlite_backups", kPlain,
       [](const Args&, const AppHandle& h) { return bind_call([=] { return backup::list_sqlite_backups(h); }); }},
      {"restore_sqlite_backup", kRefusesAfterRestore | kOffMainThread | kOneAtATime,
       [](const Args& a, const AppHandle& h) -> Prepared {
         // Both texts are decoded here but judged by the backup module: a missing confirmation is
         // rejected before the lock is taken, a wrong one is for the handler to deal with.
         TAKE(backup_path, a.text("backupPath"));
         TAKE(confirmation, a.text("confirmation"));
         return bind_call([=] { return backup::restore_sqlite_backup(h, backup_path, confirmation); });
       }},
      {"diagnose_sqlite_database", kRefusesAfterRestore | kOffMainThread | kOneAtATime,
       [](const Args&, const AppHandle& h) { return bind_call([=] { return backup::diagnose_sqlite_database(h); }); }},
      {"restore_restart_required_140", kPlain,
       [](const Args&, const AppHandle&) { return bind_call([=] { return backup::restore_restart_required_140(); }); }},
      {"create_backup_command", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(id, a.text("id"));
         return bind_call([=] { return backup::create_backup_command(id); });
       }},
      {"list_backup_records_command", kPlain,
       [](const Args&, const AppHandle&) { return bind_call([=] { return backup::list_backup_records_command(); }); }},
      {"get_audit_history", kPlain,
       [](const Args&, const AppHandle& h) { return bind_call([=] { return audit::get_audit_history(h); }); }},
      {"filter_audit_history", kPlain,
       [](const Args& a, const AppHandle& h) -> Prepared {
         // The four filters are independent and optional. With none given, the handler still runs
         // and receives four empty optionals.
         TAKE(from_date, a.optional_text("fromDate"));
         TAKE(to_date, a.optional_text("toDate"));
         TAKE(user_id, a.optional_text("userId"));
         TAKE(action, a.optional_text("action"));
         return bind_call([=] { return audit::filter_audit_history(h, from_date, to_date, user_id, action); });
       }},
      {"export_audit_history", kPlain,
       [](const Args&, const AppHandle& h) { return bind_call([=] { return audit::export_audit_history(h); }); }},
      {"sign_audit_export", kPlain,
       [](const Args&, const AppHandle& h) { return bind_call([=] { return audit::sign_audit_export(h); }); }},
      {"audit_before_database_change", kPlain,
       [](const Args& a, const AppHandle& h) -> Prepared {
         TAKE(action, a.text("action"));
         TAKE(entity, a.text("entity"));
         TAKE(user_id, a.text("userId"));
         return bind_call([=] { return audit::audit_before_database_change(h, action, entity, user_id); });
       }},
      {"find_orphan_invoices", kPlain,
       [](const Args&, const AppHandle& h) {
         return bind_call([=] { return data_quality::find_orphan_invoices(h); });
       }},
      {"find_orphan_invoice_items", kPlain,
       [](const Args&, const AppHandle& h) {
         return bind_call([=] { return data_quality::find_orphan_invoice_items(h); });
       }},
      {"find_orphan_payment_allocations", kPlain,
       [](const Args&, const AppHandle& h) {
         return bind_call([=] { return data_quality::find_orphan_payment_allocations(h); });
       }},
      {"generate_data_quality_report", kPlain,
       [](const Args&, const AppHandle& h) {
         return bind_call([=] { return data_quality::generate_data_quality_report(h); });
       }},
      {"create_quality_report", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(period, a.text("period"));
         TAKE(score, a.f64("qualityScore"));
         TAKE(issues, a.size("issuesFound"));
         return bind_call([=] { return data_quality::create_quality_report(period, score, issues); });
       }},
      {"create_quality_report_command", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(period, a.text("period"));
         // Takes a list of scores, where create_quality_report above takes one number under
         // "qualityScore"; the two commands are not interchangeable for the page.
         TAKE(scores, a.floats("scores"));
         TAKE(issues, a.size("issuesFound"));
         return bind_call([=] { return data_quality::create_quality_report_command(period, scores, issues); });
       }},
      {"create_quality_alert", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(metric, a.text("metric"));
         TAKE(current, a.i64("currentValue"));
         TAKE(threshold, a.i64("threshold"));
         return bind_call([=] { return data_quality::create_quality_alert(metric, current, threshold); });
       }},
      {"acknowledge_quality_alert_command", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         // The whole alert comes back from the page as a record; the 4 must match the fields
         // read_quality_alert reads.
         TAKE(alert, a.record<data_quality::QualityAlert>("alert", "QualityAlert", 4, read_quality_alert));
         return bind_call([=] { return data_quality::acknowledge_quality_alert_command(alert); });
       }},
      {"get_quality_alert_history", kPlain,
       [](const Args&, const AppHandle&) {
         return bind_call([=] { return data_quality::get_quality_alert_history(); });
       }},
      {"load_feature_records_command", kPlain,
       [](const Args&, const AppHandle&) {
         return bind_call([=] { return data_quality::load_feature_records_command(); });
       }},
      {"create_feature_record_command", kPlain,
       [](const Args& a, const AppHandle&) -> Prepared {
         TAKE(id, a.text("id"));
         TAKE(name, a.text("name"));
         return bind_call([=] { return data_quality::create_feature_record_command(id, name); });
       }},
  };
  return table;
}

#undef TAKE

// Maps names to rows of the table without copying either. The views and pointers stay valid
// because the table is static, is not changed, and is finished before this index is, which also
// means it is destroyed later.
const std::unordered_map<std::string_view, const Command*>& command_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const Command*> map;
    // emplace keeps the first entry for a key, so a second row with the same name could not be
    // reached, though command_names would still list it.
    for (const auto& command : command_table()) map.emplace(command.name, &command);
    return map;
  }();
  return index;
}

// One mutex for the process, created on first use. A mutex per call or per command would let a
// backup and a restore overlap.
std::mutex& one_at_a_time_lock() {
  static std::mutex lock;
  return lock;
}

// Applies the marks in a fixed order: lock, restart check, call. With marks 7 all three steps
// happen, with 3 the lock is skipped, and with 0 the call follows at once.
Answer run_marked(const Call& call, unsigned marks) {
  // Starts unlocked and is declared at function level, so that a lock taken below lasts until the
  // call has returned and is released even if the call throws.
  std::unique_lock<std::mutex> turn(one_at_a_time_lock(), std::defer_lock);
  if (marks & kOneAtATime) turn.lock();
  // Has to stay below the lock. If a backup waits while a restore completes, the check made now
  // sees the new flag and refuses; made before the wait, it would have let the backup through.
  if ((marks & kRefusesAfterRestore) && backup::restart_required()) return fail(backup::kRestartRequiredText);
  return call();
}

}  // namespace

// Only reports the mark. run does not change threads itself, so the caller has to ask here and
// start the worker.
bool PreparedCommand::runs_off_main_thread() const { return (marks_ & kOffMainThread) != 0; }

Answer PreparedCommand::run() const {
  // Arguments that could not be decoded are answered before the lock and the restart check, so
  // such a request neither waits behind a backup nor gets the restart text.
  if (!call_) return Failure{call_.error()};
  try {
    return run_marked(call_.value(), marks_);
  } catch (const std::exception& e) {
    // Nothing may cross the bridge as an exception, nor end a worker thread;
    // a throw here is a defect of the command, reported as its failure text.
    return Answer(fail(e.what()));
  }
}

// Keeps two failures apart: an unknown name gives nullopt, while bad arguments give a
// PreparedCommand whose run answers the rejection text.
std::optional<PreparedCommand> prepare(const std::string& name, const Json* body, const AppHandle& handle) {
  const auto& index = command_index();
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  const Command& command = *it->second;
  // args points to the request body and lives until this function returns, which is enough because
  // the adapter copies what it binds.
  Args args(name, body);
  try {
    return PreparedCommand(command.adapter(args, handle), command.marks);
  } catch (const std::exception& e) {
    // A throw while decoding becomes a stored failure, so the caller handles it like any rejected
    // argument. The marks are kept, and the command still reports the same thread.
    return PreparedCommand(Prepared(fail(e.what())), command.marks);
  }
}

// Does not consult runs_off_main_thread: a long command blocks the calling thread until it is
// done, including any wait for the lock.
std::optional<Answer> dispatch(const std::string& name, const Json* body, const AppHandle& handle) {
  auto prepared = prepare(name, body, handle);
  if (!prepared) return std::nullopt;
  return prepared->run();
}

// Copies the names, so the caller may keep or change the list without touching the table.
std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const auto& command : command_table()) names.emplace_back(command.name);
  return names;
}

}  // namespace lasuro::bridge

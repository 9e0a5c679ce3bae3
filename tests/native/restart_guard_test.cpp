// Which own commands refuse once a restore has completed, checked through the
// dispatcher the window's bridge uses. The flag it sets cannot be cleared, so
// these tests have an executable of their own.
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "backup/backup.hpp"
#include "backup/restart_flag.hpp"
#include "lib/commands.hpp"
#include "lib/json.hpp"
#include "support/sqlite_test_db.hpp"
#include "support/temp_app_home.hpp"
#include "support/test_env.hpp"

namespace fs = std::filesystem;
using lasuro::AppHandle;
using lasuro::Json;
namespace backup = lasuro::backup;
namespace testing_support = lasuro::testing;

namespace {

// A body that every command accepts: its arguments decode, so what it answers
// comes from the restart check or from the command itself.
std::map<std::string, Json> decodable_bodies(const fs::path& sound_backup, const fs::path& out) {
  // A command without arguments still gets an empty object rather than JSON null. The same value
  // also serves as the nested `options` argument of print_html.
  const Json none = Json::object();
  return {
      {"migrate_materials_18", none},
      {"migrate_services_19", none},
      {"hash_password_argon2id", {{"password", "geheim"}}},
      {"verify_password_argon2id", {{"password", "geheim"}, {"encoded", "$argon2id$kaputt"}}},
      {"authorize_operation", {{"request", {{"role", "admin"}, {"operation", "security_manage"}}}}},
      {"authorize_session_operation",
       {{"request",
         {{"session_id", "s"}, {"operation", "security_manage"}, {"role", "admin"}, {"revoked", false},
          {"last_seen_epoch_ms", 0}, {"now_epoch_ms", 1}}}}},
      {"export_html_pdf", {{"html", "<p>x</p>"}, {"outputPdf", (out / "neu" / "a.pdf").string()}}},
      {"preview_html_pdf", {{"html", "<p>x</p>"}}},
      {"export_journal_pdf", {{"html", "<p>x</p>"}, {"outputPdf", (out / "neu" / "j.pdf").string()}}},
      {"list_printers", none},
      {"get_printer_options", {{"printer", ""}}},
      {"print_html",
       {{"printer", ""}, {"html", "<p>x</p>"}, {"copies", 1}, {"orientation", "portrait"}, {"options", none}}},
      {"print_pdf", {{"printer", ""}, {"pdfPath", (out / "x.pdf").string()}, {"copies", 1}, {"orientation", "portrait"}}},
      {"create_zugferd_pdfa3",
       {{"html", "<p>x</p>"}, {"xml", "<x/>"}, {"outputPdf", (out / "neu" / "z.pdf").string()}, {"profile", nullptr}}},
      {"zugferd_tool_status", none},
      {"validate_zugferd_xml", {{"xmlPath", "a.xml"}, {"schemaPath", "b.xsd"}, {"schematronXslPath", "c.xsl"}}},
      {"zugferd_xml_tool_status", none},
      {"book_outgoing_invoice_payment",
       {{"invoiceId", "inv-1"}, {"amount", 10.5}, {"paymentDate", "2026-03-01"}, {"reference", "R1"},
        {"paymentId", "pay-1"}}},
      {"reverse_payment_allocation", {{"allocationId", "alloc-1"}, {"reversalId", "rev-1"}}},
      {"validate_sepa_xsd", {{"xml", "<x/>"}, {"xsdPath", "s.xsd"}}},
      {"create_sqlite_backup", {{"label", "manual"}}},
      {"list_sqlite_backups", none},
      {"restore_sqlite_backup", {{"backupPath", sound_backup.string()}, {"confirmation", "WIEDERHERSTELLEN"}}},
      {"diagnose_sqlite_database", none},
      {"restore_restart_required_140", none},
      {"create_backup_command", {{"id", "b-1"}}},
      {"list_backup_records_command", none},
      {"get_audit_history", none},
      {"filter_audit_history", none},
      {"export_audit_history", none},
      {"sign_audit_export", none},
      {"audit_before_database_change", {{"action", "UPDATE"}, {"entity", "customers"}, {"userId", "u"}}},
      {"find_orphan_invoices", none},
      {"find_orphan_invoice_items", none},
      {"find_orphan_payment_allocations", none},
      {"generate_data_quality_report", none},
      {"create_quality_report", {{"period", "2026-01"}, {"qualityScore", 0.9}, {"issuesFound", 1}}},
      {"create_quality_report_command", {{"period", "2026-01"}, {"scores", {0.9, 0.8}}, {"issuesFound", 1}}},
      {"create_quality_alert", {{"metric", "m"}, {"currentValue", 5}, {"threshold", 2}}},
      {"acknowledge_quality_alert_command",
       {{"alert", {{"metric", "m"}, {"current_value", 5}, {"threshold", 2}, {"status", "WARNING"}}}}},
      {"get_quality_alert_history", none},
      {"load_feature_records_command", none},
      {"create_feature_record_command", {{"id", "f-1"}, {"name", "Merkmal"}}},
  };
}

// Runs each registered command once after the flag is set and sorts the answers by their text.
// Comparing whole sets works in both directions: a command that stops refusing fails the test, and
// so does one that newly refuses.
TEST(RestartGuard, ExactlyTheNineCommandsRefuseAndTouchNothing) {
  testing_support::TempAppHome home;
  {
    // The inner scope destroys the database helper before the backup below copies the file.
    testing_support::SqliteTestDb db(home.database_path());
    db.exec("CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT NOT NULL);");
  }
  fs::create_directories(home.backups_dir());
  // The restore command is handed a real backup made from this database, so its refusal cannot be
  // mistaken for a complaint about a missing file.
  const fs::path sound = home.backups_dir() / "kovarin-20260101-120000-manual.db";
  ASSERT_TRUE(backup::online_backup(home.database_path(), sound));
  const fs::path out = home.root() / "ausgabe";
  // Only `ausgabe` is created here. The export bodies point into its subfolder `neu`, which does
  // not exist yet, so a folder of that name afterwards shows that an export began its work.
  fs::create_directories(out);
  // No program can be started and temporary files are visible: a guarded
  // command that got past the check would leave a trace or another text.
  testing_support::StubPath nothing_installed(false);
  testing_support::ScopedTmpDir tmp;
  const auto bodies = decodable_bodies(sound, out);

  auto names = lasuro::bridge::command_names();
  std::set<std::string> covered;
  for (const auto& [name, body] : bodies) covered.insert(name);
  // A newly registered command without a body in the map stops the test here, as does a body whose
  // command is gone. The equality also means that `bodies.at(name)` in the loop cannot throw.
  ASSERT_EQ(covered, std::set<std::string>(names.begin(), names.end()));

  // All setup that uses the backup module is finished before this point, since nothing can take
  // the flag back.
  backup::mark_restart_required();
  // Counted after the sound backup was written, so that file is in both counts and one more file
  // from create_sqlite_backup would show as a difference of one.
  const auto backups_before = std::distance(fs::directory_iterator(home.backups_dir()), fs::directory_iterator());
  std::set<std::string> refusing;
  for (const auto& name : names) {
    // The outer optional is empty for an unknown command name. The inner answer carries either the
    // command's value or its error text.
    auto answer = lasuro::bridge::dispatch(name, &bodies.at(name), AppHandle{});
    ASSERT_TRUE(answer.has_value()) << name;
    // `rfind` with position 0 can match only at the very start, so this is a prefix test. An
    // answer starting with "invalid args" would mean that the body did not decode and the command
    // said nothing about the restart check.
    EXPECT_TRUE(answer->ok() || answer->error().rfind("invalid args", 0) != 0) << name << ": " << answer->error();
    // Only the exact restart text counts as refusing. A command that fails for another reason, for
    // instance because no program can be started, stays out of the set.
    if (!answer->ok() && answer->error() == backup::kRestartRequiredText) refusing.insert(name);
  }
  EXPECT_EQ(refusing, (std::set<std::string>{"export_html_pdf", "preview_html_pdf", "export_journal_pdf",
                                             "create_zugferd_pdfa3", "book_outgoing_invoice_payment",
                                             "reverse_payment_allocation", "create_sqlite_backup",
                                             "restore_sqlite_backup", "diagnose_sqlite_database"}));
  // Refusing is not enough; the refused commands must also leave no new backup, no output folder
  // and no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.backups_dir()), fs::directory_iterator()), backups_before);
  EXPECT_FALSE(fs::exists(out / "neu"));
  EXPECT_TRUE(tmp.entries().empty());
}

// A command prepared before the restore finished but run after it, as a
// worker thread may, still meets the flag: the check belongs to the run.
TEST(RestartGuard, TheCheckHappensWhenTheCommandRunsNotWhenItArrives) {
  testing_support::TempAppHome home;
  const Json body = {{"html", "<p>x</p>"}};
  // `prepare` only binds the name, body and handle; nothing has run when it returns, which leaves
  // a gap in which the flag can be set.
  auto prepared = lasuro::bridge::prepare("preview_html_pdf", &body, AppHandle{});
  ASSERT_TRUE(prepared.has_value());
  // The flag belongs to the process, so the test above may already have set it when both run in
  // one process.
  if (!backup::restart_required()) backup::mark_restart_required();
  auto answer = prepared->run();
  // `run` returns the answer itself, not an optional as `dispatch` does, so `ok` is asked
  // directly.
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), backup::kRestartRequiredText);
}

}  // namespace

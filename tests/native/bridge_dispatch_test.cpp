// Argument decoding and dispatch of the application's own commands, checked
// through the same entry the window's bridge uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands.hpp"
#include "lib/core/acl.hpp"
#include "lib/json.hpp"
#include "support/sqlite_test_db.hpp"
#include "support/temp_app_home.hpp"

namespace {

using lasuro::Json;

// Sends one command through dispatch with a default AppHandle and hands back its answer. A name
// that dispatch does not know yields an empty optional. That is recorded as a test failure and
// replaced by an "unknown" error answer, so the caller can go on reading ok() and error() without
// touching an empty optional. EXPECT is used because the ASSERT macros return without a value and
// cannot stand in a function that returns one.
lasuro::bridge::Answer call(const std::string& name, const std::string& body_json) {
  Json body = Json::parse(body_json);
  auto answer = lasuro::bridge::dispatch(name, &body, lasuro::AppHandle{});
  EXPECT_TRUE(answer.has_value()) << name;
  return answer.value_or(lasuro::bridge::Answer(lasuro::fail("unknown")));
}

// Points the home, config and data folders at a temporary directory before each test, so that
// commands which look up their paths in these variables work there and not in the folders of
// whoever runs the tests.
class BridgeDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests inside one process get
    // the same path one after the other, which works because TearDown removes the tree before the
    // next SetUp.
    home_ = std::filesystem::temp_directory_path() / ("lasuro-bridge-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    // The last argument makes setenv replace a value that is already set; with 0 an existing HOME
    // would win. The two XDG variables are set as well, because a value inherited from the
    // environment would otherwise still lead out of the temporary folder.
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  std::filesystem::path home_;
};

// Adding or removing a command means changing both counts here.
TEST_F(BridgeDispatch, KnowsExactlyTheFortyThreeNames) {
  auto names = lasuro::bridge::command_names();
  EXPECT_EQ(names.size(), 43u);
  // A set drops repeats, so a name listed twice would leave the first count at 43 but lower this
  // one.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 43u);
  for (const auto& name : names) {
    // The bounds hold for the shortest and longest name allowed:
    // acknowledge_quality_alert_command, for instance, has exactly 33 characters and sits on the
    // upper limit.
    EXPECT_GE(name.size(), 9u) << name;
    EXPECT_LE(name.size(), 33u) << name;
  }
}

// An unknown name is told apart from a failed command: dispatch returns no answer at all for the
// first and an answer holding an error for the second.
TEST_F(BridgeDispatch, NamesMatchByteForByte) {
  Json body = Json::object();
  // The variants cover a changed capital, a trailing space, a missing last letter, all capitals
  // and the empty name. The plugin command is one the access list further down allows, yet it is
  // not among the application's own commands and so gets no answer here.
  for (const char* near_miss : {"Restore_restart_required_140", "restore_restart_required_140 ", "list_printer",
                                "LIST_PRINTERS", "", "plugin:sql|load"}) {
    EXPECT_FALSE(lasuro::bridge::dispatch(near_miss, &body, lasuro::AppHandle{}).has_value()) << near_miss;
  }
  // The exact spelling must get an answer, otherwise a dispatch that refused everything would pass
  // the loop above.
  EXPECT_TRUE(lasuro::bridge::dispatch("restore_restart_required_140", &body, lasuro::AppHandle{}).has_value());
}

// One malformed call and the full error text it must produce. The body stays JSON text so that the
// number passes through the parser as written: 3.0 and 3 lead to different messages.
struct DecodeCase {
  const char* command;
  const char* body;
  const char* expected_error;
};

// GoogleTest finds this overload through the namespace of DecodeCase and uses it to print the
// parameter of a failing case; without it the struct would be shown as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.command << " " << c.body; }

// BridgeDispatch already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base. Each table row therefore runs with its own
// SetUp and TearDown.
class ArgumentErrors : public BridgeDispatch, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(ArgumentErrors, AnswerTheBridgeText) {
  const auto& c = GetParam();
  auto answer = call(c.command, c.body);
  // Stops here when the call succeeded, since there is then no error text to compare.
  ASSERT_FALSE(answer.ok()) << c.body;
  EXPECT_EQ(answer.error(), c.expected_error);
}

// The wording depends on how the value fails. A whole number outside the target range is an
// "invalid value": -1 and 4294967296, one above the largest u32, are both reported so. A value of
// another kind is an "invalid type", and 3.0 counts as floating point although it is whole.
// 9223372036854775808 is one above the largest i64 and is still described as an integer, while the
// 23-digit number fits no 64-bit integer and is described as a float. The key is quoted in its
// camelCase spelling from the body.
INSTANTIATE_TEST_SUITE_P(
    EveryType, ArgumentErrors,
    ::testing::Values(
        // text
        DecodeCase{"export_html_pdf", R"({"outputPdf":"/tmp/a.pdf"})",
                   "invalid args `html` for command `export_html_pdf`: command export_html_pdf missing required key html"},
        DecodeCase{"export_html_pdf", R"({"html":null,"outputPdf":"x"})",
                   "invalid args `html` for command `export_html_pdf`: invalid type: null, expected a string"},
        DecodeCase{"export_html_pdf", R"({"html":5,"outputPdf":"x"})",
                   "invalid args `html` for command `export_html_pdf`: invalid type: integer `5`, expected a string"},
        DecodeCase{"export_html_pdf", R"({"html":true,"outputPdf":"x"})",
                   "invalid args `html` for command `export_html_pdf`: invalid type: boolean `true`, expected a string"},
        DecodeCase{"export_html_pdf", R"({"html":[1],"outputPdf":"x"})",
                   "invalid args `html` for command `export_html_pdf`: invalid type: sequence, expected a string"},
        DecodeCase{"export_html_pdf", R"({"html":"<p>","outputPdf":{}})",
                   "invalid args `outputPdf` for command `export_html_pdf`: invalid type: map, expected a string"},
        // u32
        DecodeCase{"print_html", R"({"printer":"p","html":"h","orientation":"portrait","options":{}})",
                   "invalid args `copies` for command `print_html`: command print_html missing required key copies"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":null,"orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid type: null, expected u32"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":-1,"orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid value: integer `-1`, expected u32"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":2.5,"orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid type: floating point `2.5`, expected u32"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":4294967296,"orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid value: integer `4294967296`, expected u32"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":"2","orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid type: string \"2\", expected u32"},
        // floats are described as the JSON reader prints them: plainly near the
        // decimal point, in exponent form far from it, whole ones with ".0"
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":1e20,"orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid type: floating point `1e20`, expected u32"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":3.0,"orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid type: floating point `3.0`, expected u32"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":100000.0,"orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid type: floating point `100000.0`, "
                   "expected u32"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":-0.00015,"orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid type: floating point `-0.00015`, "
                   "expected u32"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":1.5e-7,"orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid type: floating point `1.5e-7`, "
                   "expected u32"},
        DecodeCase{"create_quality_alert", R"({"metric":"m","currentValue":12345678901234567890123,"threshold":2})",
                   "invalid args `currentValue` for command `create_quality_alert`: invalid type: floating point "
                   "`1.2345678901234568e22`, expected i64"},
        // texts are quoted with escapes for control characters
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":"a\"\u0001\t","orientation":"o","options":{}})",
                   "invalid args `copies` for command `print_html`: invalid type: string \"a\\\"\\u{1}\\t\", "
                   "expected u32"},
        // text map
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":1,"orientation":"o","options":{"a":1}})",
                   "invalid args `options` for command `print_html`: invalid type: integer `1`, expected a string"},
        DecodeCase{"print_html", R"({"printer":"p","html":"h","copies":1,"orientation":"o","options":[]})",
                   "invalid args `options` for command `print_html`: invalid type: sequence, expected a map"},
        // f64 and optional f64
        DecodeCase{"book_outgoing_invoice_payment",
                   R"({"invoiceId":"i","amount":"12","paymentDate":"d","reference":"r","paymentId":"p"})",
                   "invalid args `amount` for command `book_outgoing_invoice_payment`: invalid type: string \"12\", "
                   "expected f64"},
        DecodeCase{"reverse_payment_allocation", R"({"allocationId":"a","amount":"1","reversalId":"r"})",
                   "invalid args `amount` for command `reverse_payment_allocation`: invalid type: string \"1\", "
                   "expected f64"},
        // optional text
        DecodeCase{"filter_audit_history", R"({"fromDate":7})",
                   "invalid args `fromDate` for command `filter_audit_history`: invalid type: integer `7`, expected a "
                   "string"},
        // i64 and size
        DecodeCase{"create_quality_alert", R"({"metric":"m","currentValue":1.5,"threshold":2})",
                   "invalid args `currentValue` for command `create_quality_alert`: invalid type: floating point "
                   "`1.5`, expected i64"},
        DecodeCase{"create_quality_alert", R"({"metric":"m","currentValue":9223372036854775808,"threshold":2})",
                   "invalid args `currentValue` for command `create_quality_alert`: invalid value: integer "
                   "`9223372036854775808`, expected i64"},
        DecodeCase{"create_quality_report", R"({"period":"p","qualityScore":1,"issuesFound":-3})",
                   "invalid args `issuesFound` for command `create_quality_report`: invalid value: integer `-3`, "
                   "expected usize"},
        // list of floats
        DecodeCase{"create_quality_report_command", R"({"period":"p","scores":"1,2","issuesFound":1})",
                   "invalid args `scores` for command `create_quality_report_command`: invalid type: string "
                   "\"1,2\", expected a sequence"},
        DecodeCase{"create_quality_report_command", R"({"period":"p","scores":[1,null],"issuesFound":1})",
                   "invalid args `scores` for command `create_quality_report_command`: invalid type: null, "
                   "expected f64"},
        // records
        DecodeCase{"authorize_session_operation",
                   R"({"request":{"session_id":"s","operation":"o","role":"r","last_seen_epoch_ms":1,"now_epoch_ms":2}})",
                   "invalid args `request` for command `authorize_session_operation`: missing field `revoked`"},
        DecodeCase{"authorize_operation", R"({"request":"admin"})",
                   "invalid args `request` for command `authorize_operation`: invalid type: string \"admin\", "
                   "expected struct AuthzRequest"},
        // a record given as an array is read by position
        DecodeCase{"authorize_operation", R"({"request":["admin"]})",
                   "invalid args `request` for command `authorize_operation`: invalid length 1, expected struct "
                   "AuthzRequest with 2 elements"},
        DecodeCase{"authorize_operation", R"({"request":["admin","x","y"]})",
                   "invalid args `request` for command `authorize_operation`: invalid length 3, expected fewer "
                   "elements in array"},
        DecodeCase{"acknowledge_quality_alert_command", R"({"alert":{"metric":"m","current_value":1,"threshold":2}})",
                   "invalid args `alert` for command `acknowledge_quality_alert_command`: missing field `status`"},
        // the first bad argument wins; later ones are not looked at
        DecodeCase{"restore_sqlite_backup", R"({"backupPath":1})",
                   "invalid args `backupPath` for command `restore_sqlite_backup`: invalid type: integer `1`, "
                   "expected a string"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
      // Many rows share a command, and GoogleTest needs unique names made of letters, digits and
      // underscores. The running index, which starts at 0, separates them: the first row becomes
      // export_html_pdf_0.
      return std::string(info.param.command) + "_" + std::to_string(info.index);
    });

// A null body pointer stands for a call whose payload was bytes and not JSON. The message names
// html, the first parameter, and says nothing of outputPdf, because decoding stops at the first
// failure.
TEST_F(BridgeDispatch, BytesPayloadIsRefusedAtTheFirstParameter) {
  auto answer = lasuro::bridge::dispatch("export_html_pdf", nullptr, lasuro::AppHandle{});
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(),
            "invalid args `html` for command `export_html_pdf`: command export_html_pdf expected a value for key html "
            "but the IPC call used a bytes payload");
  // Commands without parameters ignore the body entirely.
  auto flag = lasuro::bridge::dispatch("restore_restart_required_140", nullptr, lasuro::AppHandle{});
  // The right-hand side is evaluated only when there is an answer, so the optional is never read
  // while empty.
  ASSERT_TRUE(flag.has_value() && flag->ok());
  EXPECT_EQ(flag->value(), Json(false));
}

TEST_F(BridgeDispatch, OptionalArgumentsAcceptNullAndAbsence) {
  // A decoded call reaches the command: its own answer proves the optional
  // amount and reason were taken as "no value".
  for (const char* body : {R"({"allocationId":"a","reversalId":"r"})",
                           R"({"allocationId":"a","amount":null,"reason":null,"reversalId":"r"})"}) {
    // Both bodies carry the required ids and differ only in how amount and reason are left out. A
    // text such as "1" for amount is refused in the table above, so null and absence are the cases
    // that must pass the decoder.
    auto answer = call("reverse_payment_allocation", body);
    ASSERT_FALSE(answer.ok());
    // The call still fails, but the text must not come from the decoder, whose messages start with
    // "invalid args".
    EXPECT_EQ(answer.error().find("invalid args"), std::string::npos) << answer.error();
  }
}

TEST_F(BridgeDispatch, AnswersKeepFieldOrder) {
  // The record is sent with its keys in reverse order and one unknown key. The answer must list
  // the fields in the record's own order and drop "extra", so the output is built from the decoded
  // record and not copied from the input.
  auto alert = call("acknowledge_quality_alert_command",
                    R"({"alert":{"status":"WARNING","threshold":2,"current_value":5,"metric":"m","extra":1}})");
  ASSERT_TRUE(alert.ok()) << alert.error();
  std::string keys;
  // Joining the keys in iteration order makes the order itself part of the comparison; comparing
  // the objects field by field could miss a swap. The comma after the last key is why the expected
  // texts end in one.
  for (auto it = alert.value().begin(); it != alert.value().end(); ++it) keys += it.key() + ",";
  EXPECT_EQ(keys, "metric,current_value,threshold,status,");

  auto history = call("get_quality_alert_history", "{}");
  ASSERT_TRUE(history.ok());
  // An empty history is an empty array, not null, so a caller can loop over it without a special
  // case.
  EXPECT_EQ(history.value(), Json::array());

  auto status = call("zugferd_xml_tool_status", "{}");
  ASSERT_TRUE(status.ok());
  std::string status_keys;
  for (auto it = status.value().begin(); it != status.value().end(); ++it) status_keys += it.key() + ",";
  EXPECT_EQ(status_keys, "saxon_he,xmllint,");

  // A check that meets missing files still answers its record.
  auto check = call("validate_zugferd_xml", R"({"xmlPath":"/nonexistent/a.xml","schemaPath":"b","schematronXslPath":"c"})");
  // A missing XML file is a finding, not a failed command: the answer is ok and the record's
  // summary carries the message.
  ASSERT_TRUE(check.ok()) << check.error();
  std::string check_keys;
  for (auto it = check.value().begin(); it != check.value().end(); ++it) check_keys += it.key() + ",";
  EXPECT_EQ(check_keys, "available,xsd_ok,schematron_ok,ok,summary,details,");
  EXPECT_EQ(check.value()["summary"], "XML-Datei fehlt.");
}

// Backups of one second with one label share their file name; run at the same
// time they would remove and rewrite each other's file half-way. Prepared on
// one thread and run on several, as the window's worker threads do, each one
// must still answer a whole, sound copy.
TEST(CommandThreads, BackupsStartedTogetherRunOneAfterTheOther) {
  // Four backups with the same label are prepared here, run on four threads, and judged only after
  // the last has finished.
  lasuro::testing::TempAppHome home;
  {
    // The inner scope ends this connection before the first backup starts, so the source is
    // complete and no longer held open by the test.
    lasuro::testing::SqliteTestDb db(home.database_path());
    db.exec("CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT NOT NULL);");
    lasuro::testing::insert_numbered_customers(db, 1, 20000);
  }
  // All four commands share this label, which makes their file names coincide when they fall
  // within the same second.
  const Json body = {{"label", "gleich"}};
  std::vector<lasuro::bridge::PreparedCommand> prepared;
  for (int i = 0; i < 4; ++i) {
    auto command = lasuro::bridge::prepare("create_sqlite_backup", &body, lasuro::AppHandle{});
    ASSERT_TRUE(command.has_value());
    // The command must declare that it may leave the main thread; running it on the threads below
    // would otherwise test something the window does not do.
    ASSERT_TRUE(command->runs_off_main_thread());
    prepared.push_back(*command);
  }
  // Each slot starts as a failure, so a command that never wrote its answer is caught by the ok()
  // check. The vector has its full size before the threads start and each thread writes its own
  // element, so no lock is needed and nothing is reallocated under them.
  std::vector<lasuro::bridge::Answer> answers(prepared.size(), lasuro::bridge::Answer(lasuro::fail("nicht gelaufen")));
  std::vector<std::thread> threads;
  // The index is captured by value: by reference, a thread could read i after the loop has moved
  // on and write to the wrong slot.
  for (std::size_t i = 0; i < prepared.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = prepared[i].run(); });
  // The answers may be read only after all threads are joined, and the threads refer to local
  // variables that must outlive them.
  for (auto& thread : threads) thread.join();
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    std::filesystem::path copy = answer.value()["path"].get<std::string>();
    lasuro::testing::SqliteTestDb check(copy, false);
    // SQLite answers the single row "ok" when it finds no damage. The row count is checked too,
    // because a sound file could still hold only part of the customers.
    EXPECT_EQ(check.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(check.integer("SELECT count(*) FROM customers"), 20000);
  }
}

// Plugin commands are checked by a separate function from the application's own commands, and its
// names must match exactly as well.
TEST(PluginAcl, AllowsOnlyTheElevenPluginCommands) {
  for (const char* allowed : {"plugin:sql|load", "plugin:sql|execute", "plugin:sql|select", "plugin:sql|close",
                              "plugin:sql|batch",
                              "plugin:dialog|open", "plugin:dialog|save", "plugin:fs|read_file",
                              "plugin:fs|read_text_file", "plugin:fs|write_text_file", "plugin:fs|text_file_size"})
    EXPECT_TRUE(lasuro::acl::plugin_command_allowed(allowed)) << allowed;
  // The refused names mix other commands of permitted plugins, a plugin that is not permitted at
  // all, and altered spellings of permitted names. The list shows that allowing
  // plugin:fs|text_file_size does not let plugin:fs|file_size through, and that a capital or a
  // trailing space is enough for a refusal.
  for (const char* refused : {"plugin:dialog|message", "plugin:dialog|ask", "plugin:fs|remove", "plugin:fs|read_dir",
                              "plugin:fs|mkdir", "plugin:sql|Load", "plugin:sql|load ", "plugin:shell|open",
                              "plugin:sql|Batch", "plugin:sql|batch ", "plugin:fs|file_size"})
    EXPECT_FALSE(lasuro::acl::plugin_command_allowed(refused)) << refused;
}

}  // namespace

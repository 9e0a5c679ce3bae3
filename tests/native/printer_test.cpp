/*
 * Exercises list_printers, get_printer_options, print_html and print_pdf at two levels. In the
 * first fixture shell scripts stand in for lpstat, lpoptions, lp and the converter: a test writes
 * canned answers into a capture folder, makes the call, then reads back the arguments and the PDF
 * that the scripts recorded there. The second fixture drives the same functions against a CUPS
 * scheduler that the whole suite shares, so queues added by one test are still there for the next.
 * Error texts are compared word for word or by prefix, and many tests end by checking that the
 * temporary folder is empty again.
 */
#include "printer/printer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/restart_flag.hpp"
#include "support/cups_server.hpp"
#include "support/test_env.hpp"

namespace lasuro::printer {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedEnv;
using testing::ScopedTmpDir;
using testing::StubPath;

// The ü and the € are there on purpose: the test against the real scheduler searches the printed
// PDF for "Küche streichen: 35,00 €", which fails if the encoding is lost on the way. The stub
// converter does not read this text.
const std::string kHtml =
    "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"></head>"
    "<body><h1>Arbeitsplan KW 12</h1><p>Küche streichen: 35,00 €</p></body></html>";

// Each line is "Key/Label: values", and the star marks a value without belonging to it: Letter and
// A4 can be requested, "*600dpi" cannot. The Resolution line ends in CRLF, so its last value is
// followed by a carriage return.
const char* kOptionText =
    "PageSize/Media Size: Letter *A4\n"
    "Resolution/Output Resolution: 300dpi *600dpi\r\n"
    "Duplex/Two-Sided: *None DuplexNoTumble\n"
    "ColorModel/Color Mode: *RGB Gray\n";

// A final newline adds no empty element, so a recording of "-p\nBuero\n" gives exactly two
// entries. An argument that itself contained a newline would come back as two.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// CUPS tools and the converter replaced by scripts that record their
// arguments into a capture folder and answer what the test sets up there.
class PrinterStubTest : public ::testing::Test {
 protected:
  // No .err or .rc file is written here. The scripts treat a missing one as no error text and exit
  // status 0, so each tool succeeds until a test sets these files.
  void SetUp() override {
    std::string c = capture_.path().string();
    set("lpstat.out", "Buero accepting requests since Sat 12 Dec 2026 10:00:00\n\nBüro_Drucker accepting requests since Sat 12 Dec 2026\n");
    set("lpoptions.out", kOptionText);
    set("lp.out", "request id is Buero-7 (1 file(s))\n");
    // The order of the redirections matters: ">&2" first sends the file's text to the tool's
    // stderr, then "2>/dev/null" silences cat's own complaint when the file does not exist.
    // Swapped, the text would be lost as well.
    stubs_.add("lpstat", "cat '" + c + "/lpstat.out'; cat '" + c + "/lpstat.err' >&2 2>/dev/null; exit $(cat '" + c +
                             "/lpstat.rc' 2>/dev/null || echo 0)");
    // One argument per line, and ">" overwrites the file, so the recording describes the latest
    // call.
    stubs_.add("lpoptions", "printf '%s\\n' \"$@\" > '" + c + "/lpoptions.args'; cat '" + c +
                                "/lpoptions.out'; cat '" + c + "/lpoptions.err' >&2 2>/dev/null; exit $(cat '" + c +
                                "/lpoptions.rc' 2>/dev/null || echo 0)");
    // lp keeps a copy of what it was asked to print, as CUPS would spool it.
    stubs_.add("lp", "printf '%s\\n' \"$@\" > '" + c + "/lp.args'; for last; do :; done; cp \"$last\" '" + c +
                         "/spooled.pdf'; cat '" + c + "/lp.out'; cat '" + c + "/lp.err' >&2 2>/dev/null; exit $(cat '" +
                         c + "/lp.rc' 2>/dev/null || echo 0)");
    // The converter gets the output path as its second argument. printf turns "%%" into "%", so
    // the file reads "%PDF-1.7 stub", the text that a test later expects in the spooled copy.
    stubs_.add_converter("printf '%%PDF-1.7 stub\\n' > \"$2\"");
  }

  // Replaces the whole file. The scripts read it when they run, so a change counts from the next
  // tool call without adding the stub again.
  void set(const std::string& name, const std::string& text) const {
    std::ofstream(capture_.path() / name, std::ios::binary) << text;
  }
  // The recording is not deleted between calls, so a false answer covers the whole test up to this
  // point. After one successful job in a test it stays true.
  bool lp_ran() const { return fs::exists(capture_.path() / "lp.args"); }
  std::vector<std::string> lp_args() const { return lines_of(read_text(capture_.path() / "lp.args")); }

  // Members are destroyed in reverse order, so the folder outlives the stubs whose scripts point
  // into it. It is also created before tmp_, which tests expect to be empty while this folder
  // holds files.
  external_command::TempDir capture_ = testing::make_temp_dir("lasuro-test-capture");
  StubPath stubs_;
  ScopedTmpDir tmp_;
};

TEST_F(PrinterStubTest, ListTakesTheFirstWordOfEveryNonBlankLine) {
  // The indented line is the reason of a queue that rejects jobs, not a queue.
  set("lpstat.out",
      "Büro_Drucker accepting requests since Sat 12 Dec 2026\n \t\r\nKyocera_2 accepting\r\n"
      "Lager not accepting requests since Sat 12 Dec 2026 -\n\tRejecting Jobs\nBüro_Drucker x\n");
  auto names = list_printers();
  ASSERT_TRUE(names) << names.error();
  // Six lines give four names: the blank line and the indented one drop out, the order is kept,
  // and the repeated queue is not merged.
  EXPECT_EQ(*names, (std::vector<std::string>{"Büro_Drucker", "Kyocera_2", "Lager", "Büro_Drucker"}));
}

// The two halves together need lpstat's answer in two environments: with all four language
// variables empty to recognise the case without queues, and with the user's LANG for the text
// shown on a failure.
TEST_F(PrinterStubTest, CupsWithoutQueuesIsAnEmptyListButAnUnreachableCupsIsAnError) {
  // lpstat answers in the user's language; only the untranslated answer
  // identifies the empty case.
  stubs_.add("lpstat",
             "if [ -n \"$LANG$LC_ALL$LC_MESSAGES$LANGUAGE\" ]; then echo 'lpstat: Keine Druckziele hinzugefügt.' >&2;"
             " else echo 'lpstat: No destinations added.' >&2; fi; exit 1");
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  auto empty = list_printers();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  stubs_.add("lpstat",
             "if [ -n \"$LANG\" ]; then echo 'lpstat: Der Scheduler läuft nicht.' >&2;"
             " else echo 'lpstat: Scheduler is not running.' >&2; fi; exit 1");
  auto unreachable = list_printers();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "CUPS-Druckerliste konnte nicht gelesen werden: lpstat: Der Scheduler läuft nicht.");
  // The queue list is read before the options, so its failure comes back unchanged, with the
  // list's own prefix rather than the one for options.
  auto options = get_printer_options("Buero");
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error(), unreachable.error());
}

// The tool's own words are the message, whatever language they are in.
TEST_F(PrinterStubTest, ListFailuresPassTheToolsTextOn) {
  ScopedEnv lang("LANG", std::nullopt);
  // Exit status 1 alone does not mean that there are no queues. Neither text is the "No
  // destinations added" answer, so both must stay errors instead of becoming an empty list.
  for (const char* text : {"lpstat: Scheduler is not running.", "lpstat: Something unforeseen."}) {
    stubs_.add("lpstat", std::string("echo '") + text + "' >&2; exit 1");
    auto names = list_printers();
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error(), std::string("CUPS-Druckerliste konnte nicht gelesen werden: ") + text);
  }
}

TEST_F(PrinterStubTest, MissingCupsToolsAreStartFailures) {
  // lpoptions is not found here although the fixture added one, so this search path replaces the
  // fixture's instead of extending it. The scripts below use shell built-ins such as echo and exit
  // and need no further program from the path.
  StubPath only_stubs(false);
  only_stubs.add("lpstat", "echo 'Buero accepting'");
  only_stubs.add_converter("echo x > \"$2\"");
  auto options = get_printer_options("Buero");
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error(), "CUPS-Druckeroptionen konnten nicht abgefragt werden: No such file or directory");
  // An lpoptions that succeeds without output does not stop a job that asks for no options, so the
  // call gets as far as starting lp. The converted PDF must be gone even though lp never started.
  only_stubs.add("lpoptions", "exit 0");
  auto printed = print_html("Buero", kHtml, 1, "portrait", {});
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "CUPS-Druckauftrag konnte nicht gestartet werden: No such file or directory");
  EXPECT_TRUE(tmp_.entries().empty());

  StubPath nothing(false);
  auto names = list_printers();
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error(), "CUPS-Druckerliste konnte nicht gelesen werden: No such file or directory");
}

TEST_F(PrinterStubTest, OptionsAreAnsweredUntrimmedOrWithLpoptionsError) {
  set("lpoptions.out", "\nPageSize/Media Size: Letter *A4\n\n");
  auto text = get_printer_options("Büro_Drucker");
  ASSERT_TRUE(text) << text.error();
  // The leading and trailing empty lines survive, unlike in the messages taken from lp, which lose
  // their final newline.
  EXPECT_EQ(*text, "\nPageSize/Media Size: Letter *A4\n\n");
  EXPECT_EQ(lines_of(read_text(capture_.path() / "lpoptions.args")),
            (std::vector<std::string>{"-p", "Büro_Drucker", "-l"}));

  set("lpoptions.err", "lpoptions: Unable to get PPD file\n");
  set("lpoptions.rc", "1");
  // lpoptions.out still holds valid text, so the exit status decides, not the presence of output.
  // A tool that ran and failed is "nicht gelesen", one that could not be started is "nicht
  // abgefragt".
  auto failed = get_printer_options("Buero");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "CUPS-Druckeroptionen konnten nicht gelesen werden: lpoptions: Unable to get PPD file");
}

// One bad input with the message that print_html and print_pdf must both give for it.
struct RefusalCase {
  const char* name;
  std::string printer;
  std::uint32_t copies;
  std::string orientation;
  std::string error;
};

TEST_F(PrinterStubTest, BadPrinterCopiesOrOrientationAreRefusedBeforeAnythingIsPrinted) {
  // 0 and 100 lie just outside the allowed 1 to 99. A name of blanks alone counts as no printer,
  // but otherwise names are compared exactly: "Büro_Drucker " is not trimmed and "buero" does not
  // match "Buero".
  const RefusalCase cases[] = {
      {"empty printer", "", 1, "portrait", "Kein Drucker ausgewählt."},
      {"blank printer", " \t", 1, "portrait", "Kein Drucker ausgewählt."},
      {"no copies", "Buero", 0, "portrait", "Die Anzahl der Exemplare muss zwischen 1 und 99 liegen."},
      {"too many copies", "Buero", 100, "portrait", "Die Anzahl der Exemplare muss zwischen 1 und 99 liegen."},
      {"trailing blank", "Büro_Drucker ", 1, "portrait", "Der Drucker 'Büro_Drucker ' ist in CUPS nicht verfügbar."},
      {"other case", "buero", 1, "portrait", "Der Drucker 'buero' ist in CUPS nicht verfügbar."},
      {"capital orientation", "Buero", 1, "Landscape", "Ungültige Druckausrichtung."},
      {"unknown orientation", "Buero", 1, "quer", "Ungültige Druckausrichtung."},
  };
  // The file exists and has the right extension, so print_pdf can fail here only because of the
  // other arguments.
  fs::path pdf = capture_.path() / "vorhanden.pdf";
  std::ofstream(pdf) << "%PDF-1.7";
  for (const auto& c : cases) {
    auto html = print_html(c.printer, kHtml, c.copies, c.orientation, {});
    ASSERT_FALSE(html) << c.name;
    EXPECT_EQ(html.error(), c.error) << c.name;
    auto existing = print_pdf(c.printer, pdf.string(), c.copies, c.orientation);
    ASSERT_FALSE(existing) << c.name;
    EXPECT_EQ(existing.error(), c.error) << c.name;
  }
  // Checking once after the loop is enough, since a single lp run in any case would have left its
  // recording behind.
  EXPECT_FALSE(lp_ran());
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PrinterStubTest, PdfPathWithANulByteIsRefused) {
  fs::path cut = capture_.path() / "Rechnung.txt";
  std::ofstream(cut) << "kein PDF";
  // The explicit length 5 keeps the NUL in the string, as a plain literal would end before it. The
  // whole string ends in ".pdf", but a C function would stop at the NUL and open the existing
  // Rechnung.txt.
  auto answer = print_pdf("Buero", cut.string() + std::string("\0.pdf", 5), 1, "portrait");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Zum Drucken wird eine PDF-Datei benötigt.");
  EXPECT_FALSE(lp_ran());
}

// A restore blocks the exports until the restart, but printing stays
// available. The flag cannot be cleared, so the check runs in a child.
TEST_F(PrinterStubTest, PrintingStaysAvailableAfterARestore) {
  fs::path pdf = capture_.path() / "Rechnung.pdf";
  std::ofstream(pdf) << "%PDF-1.7";
  // The child reports through its exit status: 0 if the flag is set and all four calls succeed.
  // std::_Exit skips destructors, so the child does not clean up folders that the parent still
  // uses. The empty pattern accepts any stderr output.
  EXPECT_EXIT(
      {
        backup::mark_restart_required();
        bool all = backup::restart_required() && list_printers() && get_printer_options("Buero") &&
                   print_html("Buero", kHtml, 1, "portrait", {}) && print_pdf("Buero", pdf.string(), 1, "portrait");
        std::_Exit(all ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PrinterStubTest, CopiesAtTheLimitsArePrinted) {
  for (std::uint32_t copies : {1u, 99u}) {
    auto answer = print_html("Buero", kHtml, copies, "portrait", {});
    ASSERT_TRUE(answer) << answer.error();
    // The arguments start with "-d", the printer and "-n", so index 3 is the number of copies.
    EXPECT_EQ(lp_args().at(3), std::to_string(copies));
  }
}

struct JobCase {
  const char* name;
  std::string option_text;
  std::string orientation;
  // A std::map iterates by key, with Duplex before PageSize and Resolution. The expected order
  // differs from that, so it has to come from the code that builds the command line.
  std::map<std::string, std::string> options;
  std::vector<std::string> expected_options;  // the arguments between "-n <copies>" and the file
};

TEST_F(PrinterStubTest, JobCommandLineCarriesOnlyCheckedOptionsInFixedOrder) {
  // Orientation 3 is portrait and 4 is landscape. A requested PageSize displaces the default
  // media=A4, even where the printer has no PageSize line and the request itself is dropped.
  // ColorModel=Gray is left out although the printer offers it. In the last case A3 stands only on
  // the second PageSize line, so that line must count.
  const JobCase cases[] = {
      {"no options", kOptionText, "portrait", {}, {"-o", "media=A4", "-o", "orientation-requested=3"}},
      {"page size replaces media", kOptionText, "landscape", {{"PageSize", "A4"}},
       {"-o", "orientation-requested=4", "-o", "PageSize=A4"}},
      {"page size the printer does not offer", "Duplex/Two-Sided: *None DuplexNoTumble\n", "portrait",
       {{"PageSize", "Tabloid"}}, {"-o", "orientation-requested=3"}},
      {"fixed order, foreign keys ignored", kOptionText + std::string("KCEcoprint/Eco: *Off On\n"), "portrait",
       {{"KCEcoprint", "On"}, {"ColorModel", "Gray"}, {"Duplex", "DuplexNoTumble"}, {"Resolution", "300dpi"},
        {"PageSize", "Letter"}},
       {"-o", "orientation-requested=3", "-o", "PageSize=Letter", "-o", "Resolution=300dpi", "-o",
        "Duplex=DuplexNoTumble", "-o", "KCEcoprint=On"}},
      {"later line for a key wins", "PageSize/Media: A4\nPageSize/Media: *A3\n", "portrait", {{"PageSize", "A3"}},
       {"-o", "orientation-requested=3", "-o", "PageSize=A3"}},
  };
  for (const auto& c : cases) {
    set("lpoptions.out", c.option_text);
    auto answer = print_html("Büro_Drucker", kHtml, 2, c.orientation, c.options);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(*answer, "request id is Buero-7 (1 file(s))") << c.name;
    auto args = lp_args();
    // Four fixed arguments plus the file make five. With fewer, the range from begin() + 4 to
    // end() - 1 below would be invalid, so the test has to stop here.
    ASSERT_GE(args.size(), 5u) << c.name;
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
              (std::vector<std::string>{"-d", "Büro_Drucker", "-n", "2"}))
        << c.name;
    EXPECT_EQ(std::vector<std::string>(args.begin() + 4, args.end() - 1), c.expected_options) << c.name;
    // The stub copied its last argument while it ran, which proves that the PDF was complete when
    // lp was called. The next check shows that it was removed afterwards.
    EXPECT_EQ(read_text(capture_.path() / "spooled.pdf"), "%PDF-1.7 stub\n") << c.name;
    EXPECT_FALSE(fs::exists(args.back())) << c.name << ": the job's PDF must be gone";
    EXPECT_TRUE(tmp_.entries().empty()) << c.name;
  }
}

TEST_F(PrinterStubTest, OfferedValueMustMatchExactly) {
  // The printer lists all three keys, so a wrong value is an error and not a silent omission.
  // DuplexTumble is not offered, "a4" differs in case, and "*600dpi" carries the star that is only
  // a marker.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"Duplex", "DuplexTumble"}, {"PageSize", "a4"}, {"Resolution", "*600dpi"}}) {
    auto answer = print_html("Buero", kHtml, 1, "portrait", {{key, value}});
    ASSERT_FALSE(answer) << key;
    EXPECT_EQ(answer.error(), "Ungültige CUPS-Druckoption: " + key + "=" + value);
  }
  EXPECT_FALSE(lp_ran());
  EXPECT_TRUE(tmp_.entries().empty()) << "a refused job's PDF must be removed";
}

TEST_F(PrinterStubTest, ConverterAndLpFailuresGiveTheExactMessages) {
  stubs_.add_converter("echo 'Fehler beim Rendern' >&2; exit 1");
  auto conversion = print_html("Buero", kHtml, 1, "portrait", {});
  ASSERT_FALSE(conversion);
  EXPECT_EQ(conversion.error(), "Druck-PDF konnte nicht erzeugt werden: Fehler beim Rendern");
  // This converter exits with 0 but leaves a folder where the PDF belongs. Success therefore also
  // needs a regular file, and the detail after the colon is empty because nothing was written to
  // stderr.
  stubs_.add_converter("mkdir \"$2\"");
  auto not_a_file = print_html("Buero", kHtml, 1, "portrait", {});
  ASSERT_FALSE(not_a_file);
  EXPECT_EQ(not_a_file.error(), "Druck-PDF konnte nicht erzeugt werden: ");
  // Must come before the next job, which succeeds and leaves lp.args behind.
  EXPECT_FALSE(lp_ran());

  stubs_.add_converter("echo x > \"$2\"");
  set("lp.out", "\n");
  // lp succeeds but prints just a newline, so the answer falls back to a sentence naming the
  // printer. The converted file contains only "x", which shows that its content is not examined.
  auto quiet = print_html("Büro_Drucker", kHtml, 1, "portrait", {});
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_EQ(*quiet, "Druckauftrag an 'Büro_Drucker' übergeben.");

  set("lp.err", "lp: Error - The printer or class is not accepting jobs.\n");
  set("lp.rc", "1");
  auto refused = print_html("Buero", kHtml, 1, "portrait", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "CUPS-Druckauftrag fehlgeschlagen: lp: Error - The printer or class is not accepting jobs.");
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PrinterStubTest, PrintPdfChecksTheFileAndKeepsIt) {
  // The leading dash, the space and the upper-case extension must all be accepted. The file is not
  // created until further down, so the first call meets a missing one.
  fs::path pdf = capture_.path() / "-Rechnung 1001.PDF";
  auto missing = print_pdf("Buero", pdf.string(), 1, "portrait");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Die PDF-Datei wurde nicht gefunden: " + pdf.string());
  // None of these files exists, yet the message is about the type, so the extension is checked
  // before existence. For std::filesystem ".pdf" is a name without an extension.
  for (const char* name : {"rechnung.txt", "rechnung", ".pdf"}) {
    auto wrong = print_pdf("Buero", (capture_.path() / name).string(), 1, "portrait");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Zum Drucken wird eine PDF-Datei benötigt.") << name;
  }
  // A folder with the right extension passes the first check and is then reported as not found.
  fs::create_directory(capture_.path() / "ordner.pdf");
  auto folder = print_pdf("Buero", (capture_.path() / "ordner.pdf").string(), 1, "portrait");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Die PDF-Datei wurde nicht gefunden: " + (capture_.path() / "ordner.pdf").string());
  EXPECT_FALSE(lp_ran());

  std::ofstream(pdf) << "%PDF-1.7";
  auto printed = print_pdf("Buero", pdf.string(), 3, "landscape");
  ASSERT_TRUE(printed) << printed.error();
  // lp receives the caller's own path as one argument, not a copy. That is why the file must still
  // exist after the job, unlike the temporary PDF of print_html.
  EXPECT_EQ(lp_args(), (std::vector<std::string>{"-d", "Buero", "-n", "3", "-o", "media=A4", "-o",
                                                 "orientation-requested=4", pdf.string()}));
  EXPECT_TRUE(fs::exists(pdf));
}

// Against a real scheduler: queues, options and jobs that really complete.
class RealCupsTest : public ::testing::Test {
 protected:
  // One scheduler serves all tests of the suite, and queues are not removed in between. A test
  // that adds a queue therefore changes what later tests see in the list.
  static void SetUpTestSuite() { server_ = new testing::CupsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Skipping in SetUp leaves the function at once and keeps the test body from running, so the
    // environment variable is set only for a running scheduler.
    if (!server_->running()) GTEST_SKIP() << "no CUPS scheduler for this test: " << server_->failure();
    cups_server_.emplace("CUPS_SERVER", server_->address());
  }
  static testing::CupsServer* server_;
  // Optional because the address is available only once SetUp has found the scheduler running.
  std::optional<ScopedEnv> cups_server_;
  ScopedTmpDir tmp_;
};

testing::CupsServer* RealCupsTest::server_ = nullptr;

// Runs first: the scheduler has no queue yet.
TEST_F(RealCupsTest, AQueuelessCupsListsNoPrinters) {
  // Depends on gtest running the tests of a suite in the order of their definition. Shuffled, a
  // queue from another test could already be listed.
  auto names = list_printers();
  ASSERT_TRUE(names) << names.error();
  EXPECT_TRUE(names->empty());
}

TEST_F(RealCupsTest, AnUnreachableCupsIsReportedAsSuch) {
  ScopedEnv nowhere("CUPS_SERVER", "/nonexistent/lasuro-cups.sock");
  auto names = list_printers();
  ASSERT_FALSE(names);
  // rfind with position 0 tests for a prefix. What lpstat says after its name is left open, as the
  // wording belongs to the installed CUPS.
  EXPECT_EQ(names.error().rfind("CUPS-Druckerliste konnte nicht gelesen werden: lpstat: ", 0), 0u)
      << names.error();
}

TEST_F(RealCupsTest, HtmlJobIsConvertedPrintedAndCompleted) {
  auto output = server_->add_queue("Lasuro_Buero");
  ASSERT_TRUE(output);
  auto names = list_printers();
  ASSERT_TRUE(names) << names.error();
  // The exact comparison holds because no earlier test of this suite adds a queue. A new test that
  // does so must come later or this check must be loosened.
  EXPECT_EQ(*names, std::vector<std::string>{"Lasuro_Buero"});

  auto options = get_printer_options("Lasuro_Buero");
  ASSERT_TRUE(options) << options.error();
  EXPECT_NE(options->find("PageSize/Media Size: Letter *A4"), std::string::npos) << *options;
  EXPECT_NE(options->find("Duplex/Two-Sided: *None DuplexNoTumble"), std::string::npos) << *options;

  auto refused = print_html("Lasuro_Buero", kHtml, 1, "portrait", {{"Duplex", "DuplexTumble"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Ungültige CUPS-Druckoption: Duplex=DuplexTumble");

  auto answer = print_html("Lasuro_Buero", kHtml, 1, "landscape",
                           {{"PageSize", "A4"}, {"Duplex", "DuplexNoTumble"}, {"ColorModel", "Gray"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->rfind("request id is Lasuro_Buero-", 0), 0u) << *answer;
  // lp returns as soon as the job is queued, so the output has to be awaited before it can be
  // read.
  ASSERT_TRUE(server_->wait_for_output("Lasuro_Buero", *output)) << server_->log();
  testing::check_pdf(*output);
  std::string text = testing::pdf_text(*output);
  EXPECT_NE(text.find("Küche streichen: 35,00 €"), std::string::npos) << text;
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(RealCupsTest, ExistingPdfIsPrintedAndCompleted) {
  auto output = server_->add_queue("Lasuro_Archiv");
  ASSERT_TRUE(output);
  auto source = testing::make_temp_dir("lasuro-test-source");
  fs::path pdf = source.path() / "Rechnung-1001.pdf";
  auto html = source.write_file("rechnung.html", kHtml);
  ASSERT_TRUE(html);
  // Produces a real PDF outside the functions under test, so that print_pdf alone is responsible
  // for what reaches the queue.
  testing::run_ok("weasyprint", {html->string(), pdf.string()});
  auto answer = print_pdf("Lasuro_Archiv", pdf.string(), 1, "portrait");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(server_->wait_for_output("Lasuro_Archiv", *output)) << server_->log();
  testing::check_pdf(*output);
  EXPECT_NE(testing::pdf_text(*output).find("Arbeitsplan KW 12"), std::string::npos);
  EXPECT_TRUE(fs::exists(pdf));
}

// A queue that rejects jobs stays in the list under its own name (lpstat puts
// the reason on an indented line of its own), and a job sent to it is refused.
TEST_F(RealCupsTest, RejectingQueueIsListedOnceAndItsJobRefused) {
  auto output = server_->add_queue("Lasuro_Gesperrt");
  ASSERT_TRUE(output);
  testing::run_ok("cupsreject", {"-r", "Toner leer", "Lasuro_Gesperrt"});
  auto names = list_printers();
  ASSERT_TRUE(names) << names.error();
  // Other tests of the suite may have added queues to the same scheduler.
  EXPECT_EQ(std::count(names->begin(), names->end(), "Lasuro_Gesperrt"), 1);
  // The reason given above begins with "Toner", so this name would turn up if the indented reason
  // line were read as a queue.
  EXPECT_EQ(std::count(names->begin(), names->end(), "Toner"), 0) << ::testing::PrintToString(*names);

  auto refused = print_html("Lasuro_Gesperrt", kHtml, 1, "portrait", {});
  ASSERT_FALSE(refused);
  // The queue is listed and so passes the availability check. The refusal comes from lp itself,
  // after the conversion, which is why the temporary PDF has to be cleaned up here too.
  EXPECT_EQ(refused.error().rfind("CUPS-Druckauftrag fehlgeschlagen: lp: ", 0), 0u)
      << refused.error();
  EXPECT_TRUE(tmp_.entries().empty());
}

}  // namespace
}  // namespace lasuro::printer

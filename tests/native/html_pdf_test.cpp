/*
 * Runs the commands that turn HTML into a PDF, two that save it at a path and one that returns its
 * bytes, and checks both the results and the traces they leave on disk. The fixture gives each
 * test its own folders, settings database and TMPDIR. Tests that install a stub converter check
 * what the command passes to it and how its outcome is reported; the others use the real converter
 * and inspect the PDF with command-line tools. Many tests end by checking that TMPDIR is empty,
 * and refused targets must fail before a folder is made or the converter runs.
 */
#include "html_pdf/html_pdf.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>

#include "html_pdf/export_target.hpp"
#include "lib/core/fs_plugin.hpp"
#include "journal_pdf/journal_pdf.hpp"
#include "lib/core/save_targets.hpp"
#include "support/loopback_listener.hpp"
#include "support/sqlite_test_db.hpp"
#include "support/temp_app_home.hpp"
#include "support/test_env.hpp"

namespace lasuro {
namespace {

namespace fs = std::filesystem;
namespace fs_plugin = lasuro::fs;
using testing::check_pdf;
using testing::pdf_text;
using testing::read_text;
using testing::ScopedEnv;
using testing::ScopedTmpDir;
using testing::StubPath;
using testing::TempAppHome;

// Both export commands must give this same text, and the tests compare it in full.
constexpr const char* kNotPdfTarget = "Das Ausgabeziel muss eine PDF-Datei sein.";

// The umlauts, ß, ², € and the &amp; entity are there on purpose: the tests look for them in the
// text extracted from the PDF, where a wrong charset or an entity left undecoded would show.
const std::string kInvoiceHtml = R"(<!DOCTYPE html>
<html lang="de"><head><meta charset="utf-8">
<style>body { font-family: Arial, sans-serif; font-size: 11pt; } td.num { text-align: right; }</style>
</head><body>
<h1>Rechnung 1001</h1>
<p>Malerbetrieb Müller &amp; Söhne, Große Straße 5</p>
<table><tr><td>Wände streichen, 42,5 m²</td><td class="num">1.234,56 €</td></tr></table>
</body></html>)";

// Sets the PDF folder of the settings in the application's database.
void set_pdf_folder(const TempAppHome& home, const std::string& folder) {
  // Can be called more than once in a test: the table is created only if missing, and the upsert
  // replaces the earlier value. The upsert depends on key being the primary key, since ON CONFLICT
  // needs a unique column.
  testing::SqliteTestDb db(home.database_path());
  db.exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)");
  db.exec("INSERT INTO settings (key, value) VALUES ('pdf_output_folder', '" + folder +
          "') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
}

// Each test gets its own TMPDIR (to see what is left behind), an application
// home whose PDF folder is the target folder, and a capture folder for stub
// converters.
class PdfCommandTest : public ::testing::Test {
 protected:
  // Order matters: the stub, work and home folders must not land in the
  // TMPDIR that the code under test uses.
  external_command::TempDir work_ = testing::make_temp_dir("lasuro-test-pdf");
  TempAppHome home_;
  AppHandle app_;
  // Empty until stub_converter() is called; a test that never calls it works with the real
  // converter.
  std::optional<StubPath> stubs_;
  ScopedTmpDir tmp_;
  ScopedEnv no_python_home_{"PYTHONHOME", std::nullopt};

  void SetUp() override {
    // The folder has to exist before the test body starts, because several tests put files or
    // links straight into it without an export having created it.
    fs::create_directories(work_.path() / "pdf");
    set_pdf_folder(home_, (work_.path() / "pdf").string());
  }

  // A path inside the PDF folder.
  fs::path target(const std::string& name) const { return work_.path() / "pdf" / name; }

  // The two commands that write a PDF at the user's path, by name.
  using Export = std::function<Result<std::string>(const std::string&)>;
  // The lambdas capture the fixture through this and read app_ when they are called, so the
  // returned list must not outlive the test. Looping over it holds both commands to the same
  // rules, with the name used in failure messages.
  std::vector<std::pair<const char*, Export>> exports() const {
    return {
        {"export_html_pdf", [this](const std::string& p) { return html_pdf::export_html_pdf(kInvoiceHtml, p, app_); }},
        {"export_journal_pdf",
         [this](const std::string& p) { return journal_pdf::export_journal_pdf(kInvoiceHtml, p, app_); }},
    };
  }

  // A converter that records what it was given, then behaves as `tail` says.
  void stub_converter(const std::string& tail) {
    // emplace destroys the earlier stub before it builds the next one, so a test may change the
    // converter inside a loop without two stubs existing at once.
    stubs_.emplace();
    const std::string capture = work_.path().string();
    // The recording runs before the tail, so it is there even if the tail exits with an error or
    // kills the shell. The HTML is copied and the modes are noted during the run because the
    // private folder is gone afterwards. Each run overwrites the records, so they describe the
    // latest run only.
    stubs_->add_converter(
                "printf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + capture + "/args'\n"
                "cp \"$1\" '" + capture + "/input.html'\n"
                "stat -c '%a' \"$1\" \"$(dirname \"$1\")\" > '" + capture + "/modes'\n"
                "env > '" + capture + "/env'\n" + tail);
  }
  // Entry 0 is the argument count, entry 1 the HTML path and entry 2 the PDF path, in the order in
  // which the stub prints them.
  std::vector<std::string> recorded_args() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(work_.path() / "args"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST(PdfExtension, FollowsTheLastComponentsLastDot) {
  struct Case {
    const char* path;
    // Expected answer when the second argument is true, which accepts any mix of upper and lower
    // case.
    bool any_case;
    // Expected answer when the second argument is false, which accepts only ".pdf" as written.
    bool lower_only;
  };
  // Three groups are easy to break. A name that is nothing but ".pdf" has no extension, with or
  // without a folder before it. A trailing slash is ignored, so "a.pdf/" counts as a PDF name. A
  // dot in a folder name does not count, so "ordner.pdf/Angebot" has no extension.
  const Case cases[] = {
      {"Angebot-1001.pdf", true, true},   {"/home/a/Angebot-1001.PDF", true, false},
      {"Rechnung.Pdf", true, false},      {"archiv.2024/rechnung.v2.pdf", true, true},
      {"a.pdf/", true, true},             {"Angebot", false, false},
      {"Angebot.pdf.txt", false, false},  {".pdf", false, false},
      {"ordner/.pdf", false, false},      {"pdf", false, false},
      {"Angebot.pdfx", false, false},     {"Angebot.pd", false, false},
      {"ordner.pdf/Angebot", false, false}, {"Angebot.", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html_pdf::has_pdf_extension(c.path, true), c.any_case) << c.path;
    EXPECT_EQ(html_pdf::has_pdf_extension(c.path, false), c.lower_only) << c.path;
  }
}

TEST_F(PdfCommandTest, ExportWritesAReadablePdfIntoANewFolderAndLeavesNothingBehind) {
  // Two folders are missing and the extension is in upper case, so one run covers the creation of
  // nested folders and the case-insensitive check.
  fs::path out = target("neu/unter/Angebot-1001.PDF");
  auto answer = html_pdf::export_html_pdf(kInvoiceHtml, out.string(), app_);
  ASSERT_TRUE(answer) << answer.error();
  // The answer is the path exactly as it was passed in, with its spelling unchanged.
  EXPECT_EQ(*answer, out.string());
  std::string info = check_pdf(out);
  // The run of spaces is part of the match, since the report pads its values into a column.
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  std::string text = pdf_text(out);
  EXPECT_NE(text.find("Malerbetrieb Müller & Söhne, Große Straße 5"), std::string::npos) << text;
  EXPECT_NE(text.find("1.234,56 €"), std::string::npos) << text;
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PdfCommandTest, PreviewAnswersThePdfBytesAndLeavesNothingBehind) {
  // Both previews are made before either is checked, so the second one runs right after the first
  // and would suffer from anything left in its way.
  auto first = html_pdf::preview_html_pdf(kInvoiceHtml);
  auto second = html_pdf::preview_html_pdf(kInvoiceHtml);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  // Must stop the test on failure, because the next check reads the first five bytes through
  // begin() + 5.
  ASSERT_GT(first->size(), 100u);
  EXPECT_EQ(std::string(first->begin(), first->begin() + 5), "%PDF-");
  fs::path saved = target("vorschau.pdf");
  std::ofstream(saved, std::ios::binary).write(reinterpret_cast<const char*>(first->data()),
                                               static_cast<std::streamsize>(first->size()));
  check_pdf(saved);
  EXPECT_NE(pdf_text(saved).find("Wände streichen, 42,5 m²"), std::string::npos);
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PdfCommandTest, ExportRefusesNonPdfTargetsBeforeTouchingAnything) {
  // Each name lies in the folder "neu", which does not exist. Its absence after the loop proves
  // that the name was checked before any folder was created.
  for (const char* name : {"neu/Angebot", "neu/Angebot.pdf.txt", "neu/.pdf", "neu/Angebot.pdfx"}) {
    auto answer = html_pdf::export_html_pdf(kInvoiceHtml, target(name).string(), app_);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), kNotPdfTarget) << name;
  }
  EXPECT_FALSE(fs::exists(target("neu")));
  EXPECT_TRUE(tmp_.entries().empty());
}

// A path with a NUL byte reaches the file system cut off at the NUL, so the
// extension that was checked is not the one that would be written.
TEST_F(PdfCommandTest, TargetWithANulByteIsRefused) {
  const std::string cut = target("neu/Rechnung.txt").string();
  // The length 5 is needed: without it the constructor would stop at the leading NUL and append
  // nothing. The resulting string ends in ".pdf" when read as a whole, while a C function given
  // the same bytes sees ".../Rechnung.txt".
  const std::string out = cut + std::string("\0.pdf", 5);
  auto exported = html_pdf::export_html_pdf(kInvoiceHtml, out, app_);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), kNotPdfTarget);
  auto journal = journal_pdf::export_journal_pdf(kInvoiceHtml, out, app_);
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error(), kNotPdfTarget);
  EXPECT_FALSE(fs::exists(target("neu")));
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PdfCommandTest, ConverterRunsFromAPrivateFileWithoutThePythonVariables) {
  // Both variables are set in the test's own process, so their absence from the captured
  // environment shows that the command removed them rather than that they were never there.
  ScopedEnv home("PYTHONHOME", "/opt/fremd");
  ScopedEnv path("PYTHONPATH", "/opt/fremd/site");
  stub_converter("echo '%PDF-1.7' > \"$2\"");
  fs::path out = target("Rechnung.pdf");
  auto answer = html_pdf::export_html_pdf(kInvoiceHtml, out.string(), app_);
  ASSERT_TRUE(answer) << answer.error();

  auto args = recorded_args();
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "2");
  // Two steps up from the HTML file is TMPDIR itself, so the private folder sits directly below
  // it.
  EXPECT_EQ(fs::path(args[1]).parent_path().parent_path(), tmp_.dir());
  EXPECT_EQ(fs::path(args[2]).parent_path(), fs::path(args[1]).parent_path())
      << "the converter writes into the private folder, never at the user's path";
  // The stub wrote only to its second argument, so these bytes at the chosen path show that the
  // command carried the result over from the private folder.
  EXPECT_EQ(read_text(out), "%PDF-1.7\n");
  EXPECT_EQ(read_text(work_.path() / "input.html"), kInvoiceHtml);
  EXPECT_EQ(read_text(work_.path() / "modes"), "600\n700\n") << "file, then its folder";
  std::string env = read_text(work_.path() / "env");
  EXPECT_EQ(env.find("PYTHONHOME="), std::string::npos);
  EXPECT_EQ(env.find("PYTHONPATH="), std::string::npos);
  // The environment is trimmed, not emptied: the converter still gets the other variables, such as
  // PATH.
  EXPECT_NE(env.find("PATH="), std::string::npos);
  EXPECT_FALSE(fs::exists(args[1]));
  EXPECT_TRUE(tmp_.entries().empty());
}

// Builds the expected refusal for a path that does not start at the root. The path appears as the
// caller wrote it, so "-Angebot.pdf" keeps its dash.
std::string not_absolute_text(const std::string& path) {
  return "Der Speicherort '" + path + "' ist kein vollständiger Pfad. Bitte den Speicherort im Speichern-Dialog wählen.";
}

// Builds the expected refusal for an absolute path outside the permitted places. The path is
// quoted unresolved, so one that contains ".." or passes through a link is shown in the form the
// user gave.
std::string not_chosen_text(const std::string& path) {
  return "Der Speicherort '" + path +
         "' wurde nicht im Speichern-Dialog gewählt und liegt nicht im PDF-Ordner. "
         "Bitte den Speicherort im Speichern-Dialog wählen.";
}

TEST_F(PdfCommandTest, ExportsWriteOnlyWhereTheUserChose) {
  stub_converter("echo '%PDF-1.7' > \"$2\"");
  const fs::path elsewhere = work_.path() / "anderswo";
  fs::create_directories(elsewhere);
  // Gives the PDF folder an entry that leads out of it, so a comparison of path text alone would
  // wrongly accept a file below it.
  fs::create_directory_symlink(elsewhere, target("verweis"));
  // Only these three files count as chosen. Their neighbour "frei.pdf" is never remembered, which
  // shows that a choice covers one file and not its folder.
  save_targets::remember(elsewhere / "gewaehlt.pdf");
  save_targets::remember(elsewhere / "neu" / "unter" / "gewaehlt.pdf");
  save_targets::remember(elsewhere / "anders-geschrieben.pdf");

  struct Case {
    const char* name;
    std::string path;
    bool allowed;
    std::string refusal;  // when not allowed
  };
  const auto outside = [&](const std::string& name) { return (elsewhere / name).string(); };
  // The text of this path begins with the PDF folder, yet it names a file in "anderswo"; it has to
  // be judged after the ".." is resolved.
  const std::string escaping = (work_.path() / "pdf" / ".." / "anderswo" / "frei.pdf").string();
  const std::string through_link = target("verweis/frei.pdf").string();
  const Case cases[] = {
      {"inside the PDF folder, in a new folder", target("neu/a.pdf").string(), true, ""},
      {"chosen in the dialog, outside the PDF folder", outside("gewaehlt.pdf"), true, ""},
      {"chosen in the dialog, in folders still missing", outside("neu/unter/gewaehlt.pdf"), true, ""},
      {"chosen, written with another spelling of its folder", outside("./x/../anders-geschrieben.pdf"), true, ""},
      {"beside a chosen file", outside("frei.pdf"), false, not_chosen_text(outside("frei.pdf"))},
      {"outside, in a folder that does not exist", outside("fehlt/frei.pdf"), false,
       not_chosen_text(outside("fehlt/frei.pdf"))},
      {"out of the PDF folder by ..", escaping, false, not_chosen_text(escaping)},
      {"out of the PDF folder through a linked folder", through_link, false, not_chosen_text(through_link)},
      {"relative", "Angebot.pdf", false, not_absolute_text("Angebot.pdf")},
      {"relative, looking like an option", "-Angebot.pdf", false, not_absolute_text("-Angebot.pdf")},
  };
  for (const auto& [command, run] : exports()) {
    for (const auto& c : cases) {
      // Removing the old record makes the later check meaningful: if "args" exists after a
      // refusal, the converter ran for this very case. The two "neu" folders are removed so that
      // each command meets them missing, not left over from the command before.
      fs::remove_all(work_.path() / "args");
      fs::remove_all(elsewhere / "neu");
      fs::remove_all(target("neu"));
      auto answer = run(c.path);
      if (c.allowed) {
        ASSERT_TRUE(answer) << command << ", " << c.name << ": " << answer.error();
        EXPECT_EQ(read_text(c.path), "%PDF-1.7\n") << command << ", " << c.name;
      } else {
        ASSERT_FALSE(answer) << command << ", " << c.name;
        EXPECT_EQ(answer.error(), c.refusal) << command << ", " << c.name;
        // A refusal has to come before the conversion, not after a PDF has been made and then
        // thrown away.
        EXPECT_FALSE(fs::exists(work_.path() / "args")) << command << ", " << c.name << ": the converter ran";
      }
    }
    // These checks cover all refused rows of one command together: none may have created the
    // missing folder or the unchosen file.
    EXPECT_FALSE(fs::exists(elsewhere / "fehlt")) << command;
    EXPECT_FALSE(fs::exists(elsewhere / "frei.pdf")) << command;
    EXPECT_TRUE(tmp_.entries().empty()) << command;
  }

  // Without a PDF folder only the dialog's answers remain.
  set_pdf_folder(home_, "");
  // The same kind of path was accepted in the loop above; an empty setting must permit nothing
  // instead of matching every path. The remembered file still works, so the two permissions are
  // independent.
  auto unset = html_pdf::export_html_pdf(kInvoiceHtml, target("b.pdf").string(), app_);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error(), not_chosen_text(target("b.pdf").string()));
  EXPECT_TRUE(html_pdf::export_html_pdf(kInvoiceHtml, outside("gewaehlt.pdf"), app_));
}

// A link at the name is followed as the desktop does, but only where the
// export may write: a link in the PDF folder leading out of it is refused
// with the reason, one leading to a device is refused naming it; the file it
// points at stays untouched, and the link stays a link.
TEST_F(PdfCommandTest, ALinkAtTheTargetLeadsOnlyWhereTheExportMayWrite) {
  stub_converter("echo '%PDF-1.7' > \"$2\"");
  const fs::path victim = work_.path() / "fremd.txt";
  const fs::path inside = target("Vorlage.pdf");
  const fs::path device = target("geraet");
  // Creating a device node needs privileges that a normal test run may lack. The result is kept,
  // and the device part is left out when the call fails.
  const bool has_device = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  const fs::path out = target("Angebot.pdf");
  for (const auto& [command, run] : exports()) {
    // Both files are written again for each command, because the previous one replaced the content
    // of "Vorlage.pdf" through the link.
    std::ofstream(victim) << "nicht überschreiben";
    std::ofstream(inside) << "alt";
    // Removes the link itself and not the file it points at, which makes room for the next link
    // under the same name.
    fs::remove(out);
    fs::create_symlink(victim, out);
    auto outside = run(out.string());
    ASSERT_FALSE(outside) << command;
    // The message names the link and the place it leads to, so the user can see why a name inside
    // the PDF folder was refused.
    EXPECT_EQ(outside.error(), "Zugriff auf diesen Pfad ist nicht erlaubt: " + out.string() +
                                   " ist eine symbolische Verknüpfung auf " + victim.string() +
                                   ", und das liegt außerhalb des gewählten Speicherorts.")
        << command;
    EXPECT_EQ(read_text(victim), "nicht überschreiben") << command;
    EXPECT_TRUE(fs::is_symlink(out)) << command;

    fs::remove(out);
    fs::create_symlink(inside, out);
    auto followed = run(out.string());
    ASSERT_TRUE(followed) << command << ": " << followed.error();
    // The PDF must be written to the link's destination. Replacing the name in the folder with a
    // new file would turn the link into a regular file and leave "Vorlage.pdf" at its old content.
    EXPECT_TRUE(fs::is_symlink(out)) << command;
    EXPECT_EQ(read_text(inside), "%PDF-1.7\n") << command;

    if (has_device) {
      fs::remove(out);
      fs::create_symlink(device, out);
      auto refused = run(out.string());
      ASSERT_FALSE(refused) << command;
      EXPECT_EQ(refused.error(), "PDF-Datei konnte nicht gespeichert werden: „" + device.string() +
                                     "“ ist keine gewöhnliche Datei, sondern eine Gerätedatei; es wurde nichts geschrieben.")
          << command;
      EXPECT_TRUE(fs::is_character_file(device)) << command;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target(""))) names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before the comparison.
    // "geraet" can be appended at the end of the expected list because lower-case letters sort
    // after upper-case ones.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"Angebot.pdf", "Vorlage.pdf"};
    if (has_device) expected.push_back("geraet");
    EXPECT_EQ(names, expected) << command << ": nothing may stay beside the PDF";
  }
}

// Saving over an earlier PDF on a full disk keeps it and says so, as every
// other save does.
TEST_F(PdfCommandTest, AFullDiskKeepsTheEarlierPdfAndSaysSo) {
  // The 200000 bytes do not fit on the 64 KiB file system mounted below. The converter itself
  // writes into TMPDIR, so the conversion succeeds and only the saving runs out of space.
  stub_converter("head -c 200000 /dev/zero > \"$2\"");
  const fs::path folder = target("Stick");
  fs::create_directories(folder);
  // Mounting needs privileges, so the test is skipped where they are missing instead of failing.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) GTEST_SKIP() << "no tmpfs may be mounted here";
  const fs::path earlier = folder / "Angebot-1000.pdf";
  std::ofstream(earlier) << "%PDF-1.7 früher";
  for (const auto& [command, run] : exports()) {
    auto answer = run(earlier.string());
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), std::string("PDF-Datei konnte nicht gespeichert werden: ") + std::strerror(ENOSPC) + ". " +
                                  fs_plugin::kOlderFileKeptText)
        << command;
    // The old content must be complete, which rules out shortening the file before the new bytes
    // are known to fit.
    EXPECT_EQ(read_text(earlier), "%PDF-1.7 früher") << command;
  }
  ::umount2(folder.c_str(), MNT_DETACH);
}

struct ConverterCase {
  // Also serves as the file name of the target, so it must not contain a slash.
  const char* name;
  std::string converter_tail;
  std::string export_error;   // empty: the export succeeds
  std::string preview_error;  // empty: the preview succeeds
};

TEST_F(PdfCommandTest, ConverterOutcomesGiveTheExactMessages) {
  // The details consist of standard output followed by standard error, trimmed at the ends: "
  // Seite 1" loses its leading space. The octal \374 is a single byte that is not valid UTF-8 and
  // comes out as the replacement character EF BF BD. Success needs a normal exit with code 0 and a
  // regular file at the target, so a file left by a killed converter does not count, and neither
  // does a folder.
  const ConverterCase cases[] = {
      {"exit 0 without a file", "exit 0", "PDF-Erzeugung fehlgeschlagen:\n", "PDF-Vorschau konnte nicht erzeugt werden:\n"},
      {"failure with output on both streams",
       "echo ' Seite 1'; printf 'Fehler: M\\374ller\\n' >&2; exit 1",
       "PDF-Erzeugung fehlgeschlagen:\nSeite 1\nFehler: M\xEF\xBF\xBDller",
       "PDF-Vorschau konnte nicht erzeugt werden:\nSeite 1\nFehler: M\xEF\xBF\xBDller"},
      {"file written but killed by a signal", "echo x > \"$2\"; kill -KILL $$",
       "PDF-Erzeugung fehlgeschlagen:\n", "PDF-Vorschau konnte nicht erzeugt werden:\n"},
      {"warnings with success", "echo 'WARNING: Ignored `foo: bar`' >&2; echo '%PDF-1.7' > \"$2\"", "", ""},
      {"a folder instead of the file", "mkdir \"$2\"", "PDF-Erzeugung fehlgeschlagen:\n",
       "PDF-Vorschau konnte nicht erzeugt werden:\n"},
  };
  for (const auto& c : cases) {
    stub_converter(c.converter_tail);
    fs::path out = target(std::string(c.name) + ".pdf");
    auto exported = html_pdf::export_html_pdf(kInvoiceHtml, out.string(), app_);
    if (c.export_error.empty()) {
      EXPECT_TRUE(exported) << c.name << ": " << exported.error();
    } else {
      ASSERT_FALSE(exported) << c.name;
      EXPECT_EQ(exported.error(), c.export_error) << c.name;
    }
    // The same stub now serves the preview, which judges the converter by the same rules and
    // differs only in the first line of its message.
    auto preview = html_pdf::preview_html_pdf(kInvoiceHtml);
    if (c.preview_error.empty()) {
      ASSERT_TRUE(preview) << c.name << ": " << preview.error();
      EXPECT_EQ(std::string(preview->begin(), preview->end()), "%PDF-1.7\n") << c.name;
    } else {
      ASSERT_FALSE(preview) << c.name;
      EXPECT_EQ(preview.error(), c.preview_error) << c.name;
    }
    EXPECT_TRUE(tmp_.entries().empty()) << c.name;
  }
}

TEST_F(PdfCommandTest, FailedConversionLeavesAnExistingTargetAlone) {
  fs::path out = target("Angebot.pdf");
  // The old version is in place before the failing run, so the test would notice a target that is
  // emptied or deleted ahead of a successful conversion.
  std::ofstream(out) << "alte Fassung";
  stub_converter("exit 1");
  EXPECT_FALSE(html_pdf::export_html_pdf(kInvoiceHtml, out.string(), app_));
  EXPECT_EQ(read_text(out), "alte Fassung");
}

TEST_F(PdfCommandTest, MissingConverterIsAStartFailureAndTheHtmlIsGone) {
  // The interpreter path points into a folder that does not exist, so the start itself fails and
  // there is no exit code or output to report. The HTML may already be on disk by then, hence the
  // final check of TMPDIR.
  testing::ScopedConverterPython missing((work_.path() / "fehlt" / "python3").string());
  const std::string start_failure = "WeasyPrint konnte nicht gestartet werden: No such file or directory";
  auto exported = html_pdf::export_html_pdf(kInvoiceHtml, target("a.pdf").string(), app_);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), start_failure);
  auto preview = html_pdf::preview_html_pdf(kInvoiceHtml);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), start_failure);
  auto journal = journal_pdf::export_journal_pdf(kInvoiceHtml, target("j.pdf").string(), app_);
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error(), start_failure);
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PdfCommandTest, FolderFailuresNameTheSystemReason) {
  // A regular file stands where a folder is needed, so "datei/unter" cannot be created. Only the
  // start of the message is compared, as the rest is the system's reason.
  std::ofstream(target("datei")) << "x";
  auto blocked = html_pdf::export_html_pdf(kInvoiceHtml, target("datei/unter/a.pdf").string(), app_);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("Zielordner konnte nicht vorbereitet werden: ", 0), 0u) << blocked.error();
  auto journal_blocked = journal_pdf::export_journal_pdf(kInvoiceHtml, target("datei/unter/a.pdf").string(), app_);
  ASSERT_FALSE(journal_blocked);
  EXPECT_EQ(journal_blocked.error(), blocked.error());

  // Set only now, so that the failures above come from the target folder and those below from the
  // temporary one. The targets used from here on lie directly in the existing PDF folder.
  ScopedEnv gone("TMPDIR", (work_.path() / "fehlt").string());
  const Result<std::string> exported = html_pdf::export_html_pdf(kInvoiceHtml, target("a.pdf").string(), app_);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), "Temporärer PDF-Ordner konnte nicht erstellt werden: No such file or directory");
  auto preview = html_pdf::preview_html_pdf(kInvoiceHtml);
  ASSERT_FALSE(preview);
  // The preview has its own wording for this failure, while the two exports share theirs.
  EXPECT_EQ(preview.error(), "Temporärer Vorschau-Ordner konnte nicht erstellt werden: No such file or directory");
  auto journal = journal_pdf::export_journal_pdf(kInvoiceHtml, target("j.pdf").string(), app_);
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error(), "Temporärer PDF-Ordner konnte nicht erstellt werden: No such file or directory");
}

TEST_F(PdfCommandTest, JournalExportWritesAPdfAndKeepsNoCopyOfTheHtml) {
  // The extension is in lower case because this command accepts no other spelling.
  fs::path out = target("berichte/rechnungsausgangsbuch.pdf");
  auto answer = journal_pdf::export_journal_pdf(kInvoiceHtml, out.string(), app_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, out.string());
  check_pdf(out);
  EXPECT_NE(pdf_text(out).find("Rechnung 1001"), std::string::npos);
  EXPECT_TRUE(tmp_.entries().empty()) << "the journal's HTML must not stay readable in the shared folder";
}

TEST_F(PdfCommandTest, JournalExportRefusesUpperCaseExtension) {
  // The first two names would pass in export_html_pdf, which ignores case; the journal command
  // does not. As before, the missing "neu" folder shows whether anything was touched.
  for (const char* name : {"neu/journal.PDF", "neu/journal.Pdf", "neu/journal", "neu/.pdf"}) {
    auto answer = journal_pdf::export_journal_pdf(kInvoiceHtml, target(name).string(), app_);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), kNotPdfTarget) << name;
  }
  EXPECT_FALSE(fs::exists(target("neu")));
}

TEST_F(PdfCommandTest, JournalConverterSeesTheJournalFileNameInAPrivateFolder) {
  // The stub fails without printing anything, so the expected message ends right after its heading
  // line. The arguments and modes were recorded before the exit and can still be checked.
  stub_converter("exit 2");
  auto answer = journal_pdf::export_journal_pdf(kInvoiceHtml, target("j.pdf").string(), app_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "PDF-Erzeugung fehlgeschlagen:\n");
  auto args = recorded_args();
  // at() throws if the stub recorded too few arguments, where the index operator would read past
  // the end.
  EXPECT_EQ(fs::path(args.at(1)).filename(), "rechnungsausgangsbuch.html");
  EXPECT_EQ(read_text(work_.path() / "modes"), "600\n700\n");
  EXPECT_TRUE(tmp_.entries().empty());
}

// A red 1×1 PNG.
constexpr const char* kDataImage =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// Everything a document might try to load besides itself: a local file as an
// attachment, as a picture and as a style sheet, and the same over the
// network. Only the embedded picture may reach the PDF.
std::string probe_html(const fs::path& secret, int port) {
  const std::string file = "file://" + secret.string();
  // The port belongs to the test's own listener, so any attempt to load over the network arrives
  // where it can be counted.
  const std::string web = "http://127.0.0.1:" + std::to_string(port);
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
         "<link rel=\"attachment\" href=\"file:///etc/passwd\">"
         "<link rel=\"attachment\" href=\"" + file + "\">"
         "<link rel=\"stylesheet\" href=\"" + web + "/stil.css\">"
         "<style>@import url(\"" + web + "/import.css\"); .kopf { gap: 20px; }</style></head><body>"
         "<h1 class=\"kopf\">Angebot 1001</h1>"
         "<a rel=\"attachment\" href=\"" + file + "\">Anhang</a>"
         "<img src=\"" + file + "\"><img src=\"" + web + "/logo.png\">"
         "<img src=\"" + std::string(kDataImage) + "\" style=\"width: 20mm; height: 20mm\">"
         "</body></html>";
}

TEST_F(PdfCommandTest, TheConverterLoadsNothingButEmbeddedData) {
  // The file holds a marker that appears nowhere in the HTML; finding it in a PDF would mean that
  // the file's content was taken over.
  const fs::path secret = work_.path() / "geheim.txt";
  std::ofstream(secret) << "Kennwort des Büros: streng-geheim-4711\n";
  // Has to live until the last conversion is done, since its count covers all of them.
  testing::LoopbackListener listener;
  const std::string html = probe_html(secret, listener.port());

  using Convert = std::function<Result<fs::path>()>;
  const fs::path preview_copy = work_.path() / "vorschau.pdf";
  // Each entry brings its command to the same form, a path to a finished PDF or an error, so one
  // loop can apply the same checks to all three. The lambdas refer to local variables and are
  // valid only within this test.
  const std::pair<const char*, Convert> commands[] = {
      {"preview_html_pdf",
       [&]() -> Result<fs::path> {
         auto bytes = html_pdf::preview_html_pdf(html);
         if (!bytes) return fail(bytes.error());
         // The stream is a temporary and is closed at the end of this statement, so the file is
         // complete before its path is returned.
         std::ofstream(preview_copy, std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
         return preview_copy;
       }},
      {"export_html_pdf",
       [&]() -> Result<fs::path> {
         auto out = html_pdf::export_html_pdf(html, target("angebot.pdf").string(), app_);
         if (!out) return fail(out.error());
         return fs::path(*out);
       }},
      {"export_journal_pdf",
       [&]() -> Result<fs::path> {
         auto out = journal_pdf::export_journal_pdf(html, target("journal.pdf").string(), app_);
         if (!out) return fail(out.error());
         return fs::path(*out);
       }},
  };
  for (const auto& [command, convert] : commands) {
    auto pdf = convert();
    ASSERT_TRUE(pdf) << command << ": " << pdf.error();
    check_pdf(*pdf);
    EXPECT_NE(pdf_text(*pdf).find("Angebot 1001"), std::string::npos) << command;
    // The HTML asks for attachments in two ways, by link elements and by an anchor; the list must
    // be empty for both.
    EXPECT_EQ(testing::run_ok("pdfdetach", {"-list", pdf->string()}), "0 embedded files\n") << command;
    EXPECT_EQ(read_text(*pdf).find("streng-geheim"), std::string::npos) << command;
    std::string images = testing::run_ok("pdfimages", {"-list", pdf->string()});
    // The match depends on the column layout of the tool: width 1, height 1, colour space rgb. It
    // also proves that refusing outside sources did not block the embedded picture.
    EXPECT_NE(images.find("    1     1  rgb"), std::string::npos) << command << ": the embedded picture\n" << images;
    // The count is never reset, so checking it after each command names the first one that
    // connected.
    EXPECT_EQ(listener.connections(), 0) << command;
  }
  EXPECT_TRUE(tmp_.entries().empty());
}

// The converter's own outcome, without the commands around it: warnings
// leave a conversion successful, a failure names its cause first.
TEST_F(PdfCommandTest, TheConverterReportsTheCauseOfAFailureFirst) {
  // The style holds two declarations the converter does not apply, which gives it something to
  // warn about while the document stays convertible.
  auto html = work_.write_file("warnung.html", "<p style=\"gap: 1px; farbe: rot\">Text</p>");
  ASSERT_TRUE(html) << html.error();
  const fs::path pdf = work_.path() / "warnung.pdf";
  auto command = external_command::weasyprint_command();
  // The prepared command comes without file names; the input and then the output are appended, the
  // same order in which the stub receives them.
  command.args.insert(command.args.end(), {html->string(), pdf.string()});
  auto warned = external_command::run(command);
  ASSERT_TRUE(warned) << warned.error();
  EXPECT_TRUE(warned->succeeded()) << warned->out << warned->err;
  // rfind with position 0 tests whether the text starts with the warning; what follows it is left
  // open.
  EXPECT_EQ(warned->err.rfind("WARNING: Ignored `gap: 1px`", 0), 0u) << warned->err;
  EXPECT_EQ(warned->out, "");
  check_pdf(pdf);

  // Built anew because the previous command already holds its own file names, and appending to it
  // would pass four of them.
  command = external_command::weasyprint_command();
  command.args.insert(command.args.end(), {(work_.path() / "fehlt.html").string(), pdf.string()});
  auto failed = external_command::run(command);
  // A converter that ran and failed still gives a successful Result; the failure is in the exit
  // code. An error at this level would mean the run itself did not come about, as with a missing
  // interpreter.
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_TRUE(failed->exited);
  EXPECT_EQ(failed->exit_code, 1);
  // The text shown to the user has to open with the exception's name, so that the cause is not
  // preceded by other output.
  EXPECT_EQ(external_command::conversion_details(*failed).rfind("FileNotFoundError: ", 0), 0u)
      << external_command::conversion_details(*failed);
}

}  // namespace
}  // namespace lasuro

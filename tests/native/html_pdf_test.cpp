#include "html_pdf/html_pdf.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "journal_pdf/journal_pdf.hpp"
#include "support/test_env.hpp"

namespace lasuro {
namespace {

namespace fs = std::filesystem;
using testing::check_pdf;
using testing::pdf_text;
using testing::read_text;
using testing::ScopedEnv;
using testing::ScopedTmpDir;
using testing::StubPath;

constexpr const char* kNotPdfTarget = "Das Ausgabeziel muss eine PDF-Datei sein.";

const std::string kInvoiceHtml = R"(<!DOCTYPE html>
<html lang="de"><head><meta charset="utf-8">
<style>body { font-family: Arial, sans-serif; font-size: 11pt; } td.num { text-align: right; }</style>
</head><body>
<h1>Rechnung 1001</h1>
<p>Malerbetrieb Müller &amp; Söhne, Große Straße 5</p>
<table><tr><td>Wände streichen, 42,5 m²</td><td class="num">1.234,56 €</td></tr></table>
</body></html>)";

// Each test gets its own TMPDIR (to see what is left behind), a target folder
// and a capture folder for stub converters.
class PdfCommandTest : public ::testing::Test {
 protected:
  // Order matters: the stub and work folders must not land in the TMPDIR
  // that the code under test uses.
  external_command::TempDir work_ = testing::make_temp_dir("lasuro-test-pdf");
  std::optional<StubPath> stubs_;
  ScopedTmpDir tmp_;
  ScopedEnv no_python_home_{"PYTHONHOME", std::nullopt};

  fs::path target(const std::string& name) const { return work_.path() / name; }

  // A converter that records what it was given, then behaves as `tail` says.
  void stub_converter(const std::string& tail) {
    stubs_.emplace();
    const std::string capture = work_.path().string();
    stubs_->add("weasyprint",
                "printf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + capture + "/args'\n"
                "cp \"$1\" '" + capture + "/input.html'\n"
                "stat -c '%a' \"$1\" \"$(dirname \"$1\")\" > '" + capture + "/modes'\n"
                "env > '" + capture + "/env'\n" + tail);
  }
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
    bool any_case;
    bool lower_only;
  };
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
  fs::path out = target("neu/unter/Angebot-1001.PDF");
  auto answer = html_pdf::export_html_pdf(kInvoiceHtml, out.string());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, out.string());
  std::string info = check_pdf(out);
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  std::string text = pdf_text(out);
  EXPECT_NE(text.find("Malerbetrieb Müller & Söhne, Große Straße 5"), std::string::npos) << text;
  EXPECT_NE(text.find("1.234,56 €"), std::string::npos) << text;
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PdfCommandTest, PreviewAnswersThePdfBytesAndLeavesNothingBehind) {
  auto first = html_pdf::preview_html_pdf(kInvoiceHtml);
  auto second = html_pdf::preview_html_pdf(kInvoiceHtml);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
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
  for (const char* name : {"neu/Angebot", "neu/Angebot.pdf.txt", "neu/.pdf", "neu/Angebot.pdfx"}) {
    auto answer = html_pdf::export_html_pdf(kInvoiceHtml, target(name).string());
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
  const std::string out = cut + std::string("\0.pdf", 5);
  auto exported = html_pdf::export_html_pdf(kInvoiceHtml, out);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), kNotPdfTarget);
  auto journal = journal_pdf::export_journal_pdf(kInvoiceHtml, out);
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error(), kNotPdfTarget);
  EXPECT_FALSE(fs::exists(target("neu")));
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PdfCommandTest, ConverterRunsFromAPrivateFileWithoutThePythonVariables) {
  ScopedEnv home("PYTHONHOME", "/opt/fremd");
  ScopedEnv path("PYTHONPATH", "/opt/fremd/site");
  stub_converter("echo '%PDF-1.7' > \"$2\"");
  fs::path out = target("Rechnung.pdf");
  auto answer = html_pdf::export_html_pdf(kInvoiceHtml, out.string());
  ASSERT_TRUE(answer) << answer.error();

  auto args = recorded_args();
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "2");
  EXPECT_EQ(fs::path(args[1]).parent_path().parent_path(), tmp_.dir());
  EXPECT_EQ(args[2], out.string());
  EXPECT_EQ(read_text(work_.path() / "input.html"), kInvoiceHtml);
  EXPECT_EQ(read_text(work_.path() / "modes"), "600\n700\n") << "file, then its folder";
  std::string env = read_text(work_.path() / "env");
  EXPECT_EQ(env.find("PYTHONHOME="), std::string::npos);
  EXPECT_EQ(env.find("PYTHONPATH="), std::string::npos);
  EXPECT_NE(env.find("PATH="), std::string::npos);
  EXPECT_FALSE(fs::exists(args[1]));
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PdfCommandTest, TargetThatLooksLikeAnOptionIsPassedAsAPath) {
  stub_converter("exit 1");
  auto answer = html_pdf::export_html_pdf(kInvoiceHtml, "-Angebot.pdf");
  ASSERT_FALSE(answer);
  EXPECT_EQ(recorded_args().at(2), "./-Angebot.pdf");
}

struct ConverterCase {
  const char* name;
  std::string converter_tail;
  std::string export_error;   // empty: the export succeeds
  std::string preview_error;  // empty: the preview succeeds
};

TEST_F(PdfCommandTest, ConverterOutcomesGiveTheExactMessages) {
  const ConverterCase cases[] = {
      {"exit 0 without a file", "exit 0", "PDF-Erzeugung fehlgeschlagen:\n", "PDF-Vorschau konnte nicht erzeugt werden:\n"},
      {"failure with output on both streams",
       "echo ' Seite 1'; printf 'Fehler: M\\374ller\\n' >&2; exit 1",
       "PDF-Erzeugung fehlgeschlagen:\nSeite 1\nFehler: M\xEF\xBF\xBDller",
       "PDF-Vorschau konnte nicht erzeugt werden:\nSeite 1\nFehler: M\xEF\xBF\xBDller"},
      {"file written but killed by a signal", "echo x > \"$2\"; kill -KILL $$",
       "PDF-Erzeugung fehlgeschlagen:\n", "PDF-Vorschau konnte nicht erzeugt werden:\n"},
      {"warnings with success", "echo 'WARNING: Ignored `foo: bar`' >&2; echo '%PDF-1.7' > \"$2\"", "", ""},
      {"output unreadable", "mkdir \"$2\"", "", "PDF-Vorschau konnte nicht gelesen werden: Is a directory"},
  };
  for (const auto& c : cases) {
    stub_converter(c.converter_tail);
    fs::path out = target(std::string(c.name) + ".pdf");
    auto exported = html_pdf::export_html_pdf(kInvoiceHtml, out.string());
    if (c.export_error.empty()) {
      EXPECT_TRUE(exported) << c.name << ": " << exported.error();
    } else {
      ASSERT_FALSE(exported) << c.name;
      EXPECT_EQ(exported.error(), c.export_error) << c.name;
    }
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
  std::ofstream(out) << "alte Fassung";
  stub_converter("exit 1");
  EXPECT_FALSE(html_pdf::export_html_pdf(kInvoiceHtml, out.string()));
  EXPECT_EQ(read_text(out), "alte Fassung");
}

TEST_F(PdfCommandTest, MissingConverterIsAStartFailureAndTheHtmlIsGone) {
  StubPath empty_path(false);
  const std::string start_failure = "WeasyPrint konnte nicht gestartet werden: No such file or directory";
  auto exported = html_pdf::export_html_pdf(kInvoiceHtml, target("a.pdf").string());
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), start_failure);
  auto preview = html_pdf::preview_html_pdf(kInvoiceHtml);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), start_failure);
  auto journal = journal_pdf::export_journal_pdf(kInvoiceHtml, target("j.pdf").string());
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error(), start_failure);
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(PdfCommandTest, FolderFailuresNameTheSystemReason) {
  std::ofstream(target("datei")) << "x";
  auto blocked = html_pdf::export_html_pdf(kInvoiceHtml, target("datei/unter/a.pdf").string());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("Zielordner konnte nicht vorbereitet werden: ", 0), 0u) << blocked.error();
  auto journal_blocked = journal_pdf::export_journal_pdf(kInvoiceHtml, target("datei/unter/a.pdf").string());
  ASSERT_FALSE(journal_blocked);
  EXPECT_EQ(journal_blocked.error(), blocked.error());

  ScopedEnv gone("TMPDIR", (work_.path() / "fehlt").string());
  const Result<std::string> exported = html_pdf::export_html_pdf(kInvoiceHtml, target("a.pdf").string());
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), "Temporärer PDF-Ordner konnte nicht erstellt werden: No such file or directory");
  auto preview = html_pdf::preview_html_pdf(kInvoiceHtml);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), "Temporärer Vorschau-Ordner konnte nicht erstellt werden: No such file or directory");
  auto journal = journal_pdf::export_journal_pdf(kInvoiceHtml, target("j.pdf").string());
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error(), "Temporärer PDF-Ordner konnte nicht erstellt werden: No such file or directory");
}

TEST_F(PdfCommandTest, JournalExportWritesAPdfAndKeepsNoCopyOfTheHtml) {
  fs::path out = target("berichte/rechnungsausgangsbuch.pdf");
  auto answer = journal_pdf::export_journal_pdf(kInvoiceHtml, out.string());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, out.string());
  check_pdf(out);
  EXPECT_NE(pdf_text(out).find("Rechnung 1001"), std::string::npos);
  EXPECT_TRUE(tmp_.entries().empty()) << "the journal's HTML must not stay readable in the shared folder";
}

TEST_F(PdfCommandTest, JournalExportRefusesUpperCaseExtension) {
  for (const char* name : {"neu/journal.PDF", "neu/journal.Pdf", "neu/journal", "neu/.pdf"}) {
    auto answer = journal_pdf::export_journal_pdf(kInvoiceHtml, target(name).string());
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), kNotPdfTarget) << name;
  }
  EXPECT_FALSE(fs::exists(target("neu")));
}

TEST_F(PdfCommandTest, JournalConverterSeesTheJournalFileNameInAPrivateFolder) {
  stub_converter("exit 2");
  auto answer = journal_pdf::export_journal_pdf(kInvoiceHtml, target("j.pdf").string());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "PDF-Erzeugung fehlgeschlagen:\n");
  auto args = recorded_args();
  EXPECT_EQ(fs::path(args.at(1)).filename(), "rechnungsausgangsbuch.html");
  EXPECT_EQ(read_text(work_.path() / "modes"), "600\n700\n");
  EXPECT_TRUE(tmp_.entries().empty());
}

}  // namespace
}  // namespace lasuro

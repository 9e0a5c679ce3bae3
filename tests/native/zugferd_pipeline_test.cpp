/*
 * Drives the hybrid invoice pipeline from HTML and XML to a finished PDF and looks at what each
 * step leaves behind, on success and on failure. A run checks the XML, renders, then has veraPDF
 * judge the PDF; trouble in the first two steps ends in an error, while a veraPDF refusal still
 * gives a result, with `ok` false and the PDF kept. Programs are swapped through PATH, the
 * renderer's interpreter setting and environment variables, which belong to the whole process and
 * are held by scope objects, so these tests must not run side by side in threads. Smaller tests
 * call the verdict, the work folder path, the tool status and the renderer script directly.
 */
#include "zugferd_pipeline/zugferd_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/foreign_encoding.hpp"
#include "support/loopback_listener.hpp"
#include "support/test_env.hpp"
#include "zugferd_pipeline/renderer_script.hpp"

namespace lasuro {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::run_ok;
using testing::ScopedEnv;
using testing::StubPath;
using zugferd_pipeline::create_zugferd_pdfa3;
using zugferd_pipeline::HybridInvoiceResult;

const fs::path kSource = LASURO_SOURCE_DIR;
// Read while the program starts up. It needs `kSource`, which is ready by then because
// namespace-scope variables of one source file are initialized from top to bottom.
const std::string kValidXml = read_text(kSource / "tests/native/zugferd_samples/EN16931_Einfach.factur-x.xml");
// Valid to the schema, but four failed assertions (warnings) of the rules.
const std::string kWarnedXml = read_text(kSource / "tests/native/zugferd_samples/EN16931_1_Teilrechnung.factur-x.xml");
const std::string kHtml =
    "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"></head>"
    "<body><h1>Rechnung 471102</h1><p>Lieferant GmbH &amp; Co.</p></body></html>";
constexpr const char* kPassed = "veraPDF: PDF/A-3b-Prüfung bestanden.";
// Ends in a line break because the output of veraPDF follows it in the summary. Tests therefore
// compare it as a prefix, while `kPassed` is the whole summary and is compared with equality.
constexpr const char* kNotPassed = "veraPDF: PDF/A-3b-Prüfung nicht bestanden.\n";
// The summary of a renderer that succeeds and prints nothing. If it prints something, the summary
// is "WeasyPrint:" and that text instead, as `RendererOutcomes` shows.
constexpr const char* kRendered = "WeasyPrint: PDF/A-3b mit Factur-X-XMP und eingebetteter factur-x.xml erzeugt.";

// Searching backwards from position 0 can only match at position 0, so the rest of a long text is
// not scanned. A text shorter than the prefix gives false.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A stand-in java: `saxon` runs for the XML check (Saxon-HE named among the
// arguments, wherever the options put it), `other` for everything else.
std::string java_stub(const std::string& saxon, const std::string& other) {
  // The spaces put around `$*` let the pattern match the jar as a whole argument even when it
  // comes first or last. The `saxon` part has to exit by itself: without an `exit` the script
  // would run on into `other`.
  return "case \" $* \" in *' /usr/share/java/Saxon-HE.jar '*) " + saxon + ";; esac\n" + other;
}

// Stays in force for a test: the renderer's interpreter.
struct ScopedRendererPython {
  // The interpreter is one setting for the whole process. The destructor goes back to the system
  // Python and not to the value before, so two of these must not be nested: the end of the inner
  // one would also undo the outer one.
  explicit ScopedRendererPython(std::string program) { zugferd_pipeline::set_renderer_python(std::move(program)); }
  ~ScopedRendererPython() { zugferd_pipeline::set_renderer_python(external_command::kSystemPython); }
};

class ZugferdPipeline : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built. That order matters, since the member `jar_env_`
  // calls `jar()`, which dereferences `jar_dir_`.
  static void SetUpTestSuite() {
    // The veraPDF stand-in, compiled once for the suite.
    jar_dir_ = new external_command::TempDir(testing::make_temp_dir("zugferd-verapdf"));
    const auto classes = jar_dir_->path() / "classes";
    fs::create_directories(classes);
    run_ok("javac", {"-d", classes.string(), (kSource / "tests/native/zugferd_verapdf_stub/VeraPdfStub.java").string()});
    // The `e` in `cfe` records `VeraPdfStub` as the class to start, so that java can run the jar
    // without being told a class name. Only this one class file is packed; a nested or second
    // class in the stub's source would have to be added here.
    run_ok("jar", {"cfe", jar().string(), "VeraPdfStub", "-C", classes.string(), "VeraPdfStub.class"});
  }
  static void TearDownTestSuite() {
    delete jar_dir_;
    jar_dir_ = nullptr;
  }
  static fs::path jar() { return jar_dir_->path() / "verapdf.jar"; }

  // The HTML is the same in every run, so tests differ only in the XML, the output path and the
  // tools they have swapped beforehand.
  Result<HybridInvoiceResult> run(const std::string& xml, const fs::path& pdf) {
    return create_zugferd_pdfa3(AppHandle{}, kHtml, xml, pdf.string(), std::nullopt);
  }

  // A java that runs the real Saxon-HE only for the XML check is slow; this
  // one answers the check with an empty report and hands everything else to
  // the real java.
  void fast_schematron(StubPath& stubs) {
    // The empty report holds no failed assertion and the exit status is 0, so the check passes.
    // Other calls go to java by its full path, because the bare name would find this script again,
    // and `exec` hands on the exit status of the real program.
    stubs.add("java", java_stub("echo '<svrl:schematron-output/>'; exit 0", "exec /usr/bin/java \"$@\""));
  }

  // googletest builds a new fixture object for each test, so each one starts with its own output
  // folder and finds no files of the test before.
  external_command::TempDir out_ = testing::make_temp_dir("zugferd-out");
  ScopedEnv jar_env_{"LASURO_TEST_VERAPDF_JAR", jar().string()};
  // The stub passes unless told otherwise. A test that wants another verdict sets the variable
  // again in an inner scope.
  ScopedEnv mode_{"VERAPDF_STUB", "pass"};
  static external_command::TempDir* jar_dir_;
};
external_command::TempDir* ZugferdPipeline::jar_dir_ = nullptr;

// Runs with the real xmllint, Saxon and renderer; only veraPDF is a stub. Because that stub says
// "pass" whatever the file holds, the PDF is taken apart below with qpdf, pdfdetach and pdfinfo.
TEST_F(ZugferdPipeline, RendersAHybridInvoiceThatCarriesTheCheckedXml) {
  // A folder that does not exist yet is created, with the work folder inside.
  const fs::path pdf = out_.path() / "neu" / "rechnung.pdf";
  auto result = run(kValidXml, pdf);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(result->pdf_path, pdf.string());
  EXPECT_EQ(result->validation_summary, kPassed);
  EXPECT_TRUE(starts_with(result->renderer_summary, "WeasyPrint")) << result->renderer_summary;

  // The three inputs of the renderer stay in the work folder after a successful run, with exactly
  // the text that was passed in.
  const fs::path work = out_.path() / "neu" / ".kovarin-zugferd";
  EXPECT_EQ(read_text(work / "invoice.html"), kHtml);
  EXPECT_EQ(read_text(work / "factur-x.xml"), kValidXml);
  EXPECT_EQ(read_text(work / "factur_x_renderer.py"), zugferd_pipeline::kRendererScript);

  testing::check_pdf(pdf);
  const std::string catalog = run_ok("qpdf", {"--show-object=trailer", "--filtered-stream-data", pdf.string()});
  // Cuts the catalog's reference out of the trailer. From "/Root 12 0 R" it skips the six
  // characters of "/Root " and stops before " R", which leaves "12 0". The search for " R" starts
  // at "/Root ", since the trailer can hold other references in front of it.
  const std::string root = run_ok("qpdf", {"--show-object=" + catalog.substr(catalog.find("/Root ") + 6, catalog.find(" R", catalog.find("/Root ")) - catalog.find("/Root ") - 6), pdf.string()});
  EXPECT_NE(root.find("/AF ["), std::string::npos) << root;
  const std::string attachments = run_ok("qpdf", {"--list-attachments", "--verbose", pdf.string()});
  EXPECT_TRUE(starts_with(attachments, "factur-x.xml -> ")) << attachments;
  EXPECT_NE(attachments.find("mime type: text/xml"), std::string::npos) << attachments;
  EXPECT_NE(attachments.find("/UF -> factur-x.xml"), std::string::npos) << attachments;
  const std::string filespec_ref = attachments.substr(0, attachments.find('\n'));
  // The filespec is the object the catalog's /AF names.
  const std::string af = root.substr(root.find("/AF [") + 5);
  // Takes the first reference in the array: "/AF [ 9 0 R ]" gives " 9 0". Following it from the
  // catalog shows that the relationship is set on the very object the document names, and not
  // merely somewhere in the PDF.
  const std::string filespec = run_ok("qpdf", {"--show-object=" + af.substr(0, af.find(" R")), pdf.string()});
  EXPECT_NE(filespec.find("/AFRelationship /Data"), std::string::npos) << filespec;

  const auto detached = out_.path() / "detached.xml";
  run_ok("pdfdetach", {"-save", "1", "-o", detached.string(), pdf.string()});
  // Equality of the whole text: embedding must not reformat or re-encode the XML that was checked.
  EXPECT_EQ(read_text(detached), kValidXml);

  const auto meta = out_.path() / "meta.xml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(meta) << run_ok("pdfinfo", {"-meta", pdf.string()});
  // Matching on `local-name()` saves declaring the XMP namespaces to xmllint. Note that `part` and
  // `conformance` are looked up as attributes and the Factur-X fields as elements, so writing them
  // the other way in the renderer would break these checks although both are valid RDF.
  auto xpath = [&](const std::string& expression) {
    return external_command::trim(run_ok("xmllint", {"--xpath", expression, meta.string()}));
  };
  EXPECT_EQ(xpath("string(//@*[local-name()='part'])"), "3");
  EXPECT_EQ(xpath("string(//@*[local-name()='conformance'])"), "B");
  EXPECT_EQ(xpath("string(//*[local-name()='DocumentType'])"), "INVOICE");
  EXPECT_EQ(xpath("string(//*[local-name()='DocumentFileName'])"), "factur-x.xml");
  EXPECT_EQ(xpath("string(//*[local-name()='Version'])"), "1.0");
  EXPECT_EQ(xpath("string(//*[local-name()='ConformanceLevel'])"), "EN 16931");
  EXPECT_EQ(xpath("count(//*[local-name()='schema'])"), "1");
}

TEST_F(ZugferdPipeline, RulesViolationStopsBeforeRendering) {
  const fs::path pdf = out_.path() / "rechnung.pdf";
  auto result = run(kWarnedXml, pdf);
  ASSERT_FALSE(result);
  // The error is built in layers: the pipeline's own prefix, the summary of the XML check, then
  // its details beginning with the XSD part. The Schematron part has to be there too, since it
  // holds the reason in this case.
  EXPECT_TRUE(starts_with(result.error(),
                          "Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: ZUGFeRD-XML-Prüfung nicht bestanden.\nXSD:\n"))
      << result.error();
  EXPECT_NE(result.error().find("Schematron/SVRL:\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(pdf));
  for (auto name : {"invoice.html", "factur-x.xml", "factur_x_renderer.py"}) {
    // The work files are written before the check, so they are there even though the run stopped
    // and no PDF exists.
    EXPECT_TRUE(fs::exists(out_.path() / ".kovarin-zugferd" / name)) << name;
  }
}

// The XML of a hybrid invoice never has a DOCTYPE; one that names a file
// and a server is refused before any tool reads it.
TEST_F(ZugferdPipeline, XmlWithADoctypeIsRefused) {
  testing::LoopbackListener listener;
  const fs::path secret = out_.path() / "geheim.txt";
  std::ofstream(secret) << "Geheimnis-4711";
  const std::string root = "<rsm:CrossIndustryInvoice";
  std::string xml = kValidXml;
  // Goes in directly before the root element and so behind an XML declaration, the place where a
  // DOCTYPE is allowed.
  xml.insert(xml.find(root), "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY geheim SYSTEM \"file://" + secret.string() +
                                 "\"><!ENTITY netz SYSTEM \"" + listener.url() + "/entity\">]>\n");
  // Replacing zero characters is an insertion: the references land at the end of the first
  // `ram:ID` text. A parser that expanded them would have to open the file and the URL.
  xml.replace(xml.find("</ram:ID>"), 0, "&geheim;&netz;");
  const fs::path pdf = out_.path() / "rechnung.pdf";
  auto result = run(xml, pdf);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: XML-Datei enthält eine DOCTYPE-Deklaration und wird nicht "
            "geprüft.");
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(listener.connections(), 0);

  // The same in encodings where the DOCTYPE has other bytes: refused for the
  // encoding before xmllint could quote the file its entity names.
  for (const char* encoding : {"UTF-7", "IBM037"}) {
    SCOPED_TRACE(encoding);
    // A bare root element would fail the schema as well. The full error text is compared below, so
    // only the refusal for the encoding counts.
    const std::string hostile =
        testing::declared_in(encoding, testing::parameter_entity_doctype("rsm:CrossIndustryInvoice", secret.string()) +
                                           "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:"
                                           "standard:CrossIndustryInvoice:100\"/>");
    auto refused = run(hostile, pdf);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: " + testing::encoding_refusal("XML", encoding));
    EXPECT_FALSE(fs::exists(pdf));
  }
}

TEST_F(ZugferdPipeline, VeraPdfFailureIsAnAnswerWithThePdfKept) {
  StubPath stubs;
  fast_schematron(stubs);
  struct Case {
    const char* mode;
    const char* file;
  };
  // Words in the path ("compliant", "passed") must not turn a FAIL round.
  for (const auto& c : {Case{"fail", "compliant passed.pdf"}, Case{"words", "rechnung.pdf"}}) {
    // Overrides the fixture's "pass" for one round; the next round sets its own mode.
    ScopedEnv mode("VERAPDF_STUB", c.mode);
    const fs::path pdf = out_.path() / c.file;
    auto result = run(kValidXml, pdf);
    // A refused PDF is a result and not an error, so the caller learns of the verdict and still
    // gets the file.
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->ok) << c.mode;
    EXPECT_TRUE(starts_with(result->validation_summary, kNotPassed)) << result->validation_summary;
    EXPECT_NE(result->validation_summary.find(pdf.string()), std::string::npos);
    EXPECT_TRUE(fs::exists(pdf));
  }
}

TEST_F(ZugferdPipeline, MissingJarFailsTheArchiveCheckOnly) {
  StubPath stubs;
  fast_schematron(stubs);
  // Java itself starts, finds no jar and says so. That message ends up in the summary in the place
  // of a veraPDF report, and the rendered PDF stays.
  ScopedEnv jar_env("LASURO_TEST_VERAPDF_JAR", (out_.path() / "fehlt.jar").string());
  const fs::path pdf = out_.path() / "rechnung.pdf";
  auto result = run(kValidXml, pdf);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->ok);
  EXPECT_TRUE(starts_with(result->validation_summary, std::string(kNotPassed) + "Error: Unable to access jarfile"))
      << result->validation_summary;
  EXPECT_TRUE(fs::exists(pdf));
}

TEST(ZugferdVerdict, ReadsVeraPdfOutput) {
  // The rules the rows pin down: a failed exit status outweighs PASS, a refusing word outweighs an
  // approving one, letter case does not matter, and output without a known word does not pass.
  struct Case {
    std::string output;
    bool exited_ok;
    bool passed;
  };
  // The path itself contains "non-compliant failed", yet the first row must pass, so words from
  // the path must not count towards the verdict.
  const std::string file = "/home/a/non-compliant failed/rechnung.pdf";
  for (const auto& c : std::vector<Case>{
           {"PASS " + file + "\n", true, true},
           {"FAIL " + file + "\n", true, false},
           {"FAIL " + file + "\n", false, false},
           {"PASS " + file + "\n", false, false},
           {"<validationReport isCompliant=\"true\"/>", true, true},
           {"The file is compliant, all checks passed.", true, true},
           {"isCompliant=\"false\" but compliant", true, false},
           {"NON COMPLIANT", true, false},
           {"some checks failed", true, false},
           {"nothing said", true, false},
       }) {
    EXPECT_EQ(zugferd_pipeline::verapdf_passed(c.output, c.exited_ok, file), c.passed) << c.output;
  }
}

TEST_F(ZugferdPipeline, RendererOutcomes) {
  StubPath stubs;
  fast_schematron(stubs);
  // Success needs both an exit status of 0 and a written file: the last row exits with 0, writes
  // nothing and is an error with no text after the heading. What a successful renderer prints to
  // stderr becomes its summary. In the scripts, `%%` is how printf writes a single percent sign.
  struct Case {
    const char* body;
    bool fails;
    std::string expected;
  };
  // The stand-in renderer gets: script, HTML, XML, PDF.
  for (const auto& c : std::vector<Case>{
           {"printf '%%PDF-1.7 stub' > \"$4\"", false, kRendered},
           {"echo 'WARNING: font' >&2; printf x > \"$4\"", false, "WeasyPrint:\nWARNING: font\n"},
           {"echo 'ImportError: No module named weasyprint' >&2; exit 1", true,
            "PDF/A-3-Erzeugung fehlgeschlagen:\nImportError: No module named weasyprint\n"},
           {"exit 0", true, "PDF/A-3-Erzeugung fehlgeschlagen:\n"},
       }) {
    stubs.add("renderer-python", c.body);
    ScopedRendererPython python((stubs.dir() / "renderer-python").string());
    const fs::path pdf = out_.path() / "rechnung.pdf";
    // Clears the PDF of the round before, so that it cannot be taken for the output of this one.
    // Where there is none, `fs::remove` just returns false.
    fs::remove(pdf);
    auto result = run(kValidXml, pdf);
    if (c.fails) {
      ASSERT_FALSE(result) << c.body;
      EXPECT_EQ(result.error(), c.expected);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->renderer_summary, c.expected);
    }
  }
}

// A renderer that breaks off, or ends well without writing anything, must not
// cost the user the e-invoice of the same name saved before, nor leave a
// broken file under the invoice's name or a stray one beside it.
TEST_F(ZugferdPipeline, FailedRenderingKeepsTheEarlierFile) {
  StubPath stubs;
  fast_schematron(stubs);
  struct Case {
    const char* body;
    const char* why;
  };
  const fs::path pdf = out_.path() / "rechnung.pdf";
  const std::string earlier = "%PDF-1.7 die zuvor gespeicherte Rechnung";
  // Three different endings: a partial file with exit status 1, an empty file with exit status 0,
  // and a partial file from a process ended by a signal. The second shows that the exit status
  // alone is not enough.
  for (const auto& c : std::vector<Case>{
           {"printf '%%PDF-1.7 halb' > \"$4\"; echo 'MemoryError' >&2; exit 1", "broke off"},
           {": > \"$4\"", "wrote an empty file"},
           {"printf '%%PDF-1.7 halb' > \"$4\"; kill -9 $$", "was killed"},
       }) {
    // Written anew in each round, so a file lost in one round is not reported again in the next.
    std::ofstream(pdf, std::ios::binary | std::ios::trunc) << earlier;
    stubs.add("renderer-python", c.body);
    ScopedRendererPython python((stubs.dir() / "renderer-python").string());
    auto result = run(kValidXml, pdf);
    ASSERT_FALSE(result) << c.why;
    EXPECT_TRUE(starts_with(result.error(), "PDF/A-3-Erzeugung fehlgeschlagen:\n")) << result.error();
    // Each script writes to its fourth argument straight away. The old text can only survive if
    // that argument is not the user's path and the output is moved there after success.
    EXPECT_EQ(read_text(pdf), earlier) << c.why;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_.path())) names.push_back(entry.path().filename().string());
    // The order of a directory listing is unspecified. Sorted, the name with the leading dot comes
    // first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".kovarin-zugferd", "rechnung.pdf"})) << c.why;
  }
  // A finished rendering does replace it, and veraPDF checks the file at the
  // user's path.
  stubs.add("renderer-python", "printf '%%PDF-1.7 neu' > \"$4\"");
  ScopedRendererPython python((stubs.dir() / "renderer-python").string());
  // The summary of a passing check is a fixed sentence without a path. Only a failing one quotes
  // the output of veraPDF, from which the checked path can be read.
  ScopedEnv fail_mode("VERAPDF_STUB", "fail");
  auto result = run(kValidXml, pdf);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_text(pdf), "%PDF-1.7 neu");
  EXPECT_NE(result->validation_summary.find(pdf.string()), std::string::npos) << result->validation_summary;
}

TEST_F(ZugferdPipeline, RendersPrivateCopiesNotTheWorkFolder) {
  StubPath stubs;
  // The stub records what it was given and that the files were there.
  const fs::path record = out_.path() / "args.txt";
  // Picks Saxon's `-s:` option, which names the source document, out of the arguments and notes it
  // in a second file, as the renderer writes the first. Printing "ok" with exit status 0 passes
  // the check.
  stubs.add("java", java_stub("for a; do case \"$a\" in -s:*) echo \"$a\" > '" + record.string() +
                                  ".check';; esac; done; echo ok; exit 0",
                              "exec /usr/bin/java \"$@\""));
  // `cmp` runs while the private copy still exists and compares it with the work folder's XML. A
  // difference ends the script with status 3, which makes the whole run fail.
  stubs.add("renderer-python", "echo \"$1|$2|$3\" > '" + record.string() + "'; cmp \"$3\" '" +
                                   (out_.path() / ".kovarin-zugferd/factur-x.xml").string() +
                                   "' || exit 3; printf x > \"$4\"");
  ScopedRendererPython python((stubs.dir() / "renderer-python").string());
  auto result = run(kValidXml, out_.path() / "rechnung.pdf");
  ASSERT_TRUE(result) << result.error();
  const std::string args = read_text(record);
  const std::string checked = read_text(record.string() + ".check");
  // The record reads "script|html|xml" and a line break. The length leaves out the last bar and
  // the line break: for "s|h|/t/x" with its break the size is 9 and the bar is at 3, so 9 - 3 - 2
  // = 4 characters remain, "/t/x".
  const fs::path xml_copy = args.substr(args.rfind('|') + 1, args.size() - args.rfind('|') - 2);
  // Saxon and the renderer were given the same path, so the XML that was checked is the XML that
  // gets embedded.
  EXPECT_EQ(checked, "-s:" + xml_copy.string() + "\n");
  EXPECT_NE(xml_copy.parent_path(), out_.path() / ".kovarin-zugferd");
  EXPECT_EQ(xml_copy.filename(), "factur-x.xml");
  // The private folder is gone afterwards.
  EXPECT_FALSE(fs::exists(xml_copy.parent_path()));
}

TEST_F(ZugferdPipeline, MissingToolsFailAtTheStepThatMeetsThem) {
  const fs::path pdf = out_.path() / "rechnung.pdf";
  {
    // With `false` only the stubs can be found, here none at all. Each block has its own scope,
    // which puts PATH back before the next one.
    StubPath empty(false);
    auto result = run(kValidXml, pdf);
    ASSERT_FALSE(result);
    EXPECT_TRUE(starts_with(result.error(), "Offizielle ZUGFeRD-XML-Prüfung nicht verfügbar: xmllint ist nicht verfügbar.\n"))
        << result.error();
  }
  {
    StubPath only_xmllint(false);
    // Called by its full path, since the name alone would lead back to this script. With xmllint
    // present the run gets as far as Saxon, and the error keeps the XSD part already obtained.
    only_xmllint.add("xmllint", "exec /usr/bin/xmllint \"$@\"");
    auto result = run(kValidXml, pdf);
    ASSERT_FALSE(result);
    EXPECT_TRUE(starts_with(result.error(), "Offizielle ZUGFeRD-XML-Prüfung nicht verfügbar: Saxon HE ist nicht verfügbar.\nXSD:\n"))
        << result.error();
  }
  {
    StubPath stubs;
    fast_schematron(stubs);
    // The interpreter cannot be started at all, which has a message of its own, apart from that of
    // a renderer that ran and failed.
    ScopedRendererPython python((out_.path() / "kein-python").string());
    auto result = run(kValidXml, pdf);
    ASSERT_FALSE(result);
    EXPECT_TRUE(starts_with(result.error(), "Factur-X-Renderer konnte nicht gestartet werden: ")) << result.error();
  }
  {
    // java is missing only when veraPDF's turn comes.
    StubPath stubs;
    // 127 is the status a shell gives for a command it cannot find. The XML check has passed by
    // then and the PDF is written, so the run ends as a result with `ok` false.
    stubs.add("java", java_stub("echo ok; exit 0", "exit 127"));
    stubs.add("renderer-python", "printf x > \"$4\"");
    ScopedRendererPython python((stubs.dir() / "renderer-python").string());
    auto result = run(kValidXml, pdf);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->ok);
  }
  // Only the last block gets as far as a PDF, and its script writes a single byte. Anything larger
  // would come from a block that had to stop earlier.
  EXPECT_FALSE(fs::exists(pdf) && fs::file_size(pdf) > 1);
}

TEST_F(ZugferdPipeline, WorkFolderThatCannotBeCreatedFails) {
  // Running as root, permissions stop nothing: a file stands where the folder should be.
  std::ofstream(out_.path() / "datei") << "x";
  auto result = run(kValidXml, out_.path() / "datei" / "rechnung.pdf");
  ASSERT_FALSE(result);
  EXPECT_TRUE(starts_with(result.error(), "Arbeitsordner: ")) << result.error();
}

// The renderer loads images only from data: URLs: an invoice text cannot pull
// a local file into the PDF.
TEST(ZugferdRenderer, LoadsDataUrlsOnly) {
  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEUlEQVR4nGP4z8AARAxg8j8AG/ID/fPnS7EAAAAASUVORK5CYII=";
  auto dir = testing::make_temp_dir("zugferd-renderer");
  const auto image = dir.path() / "bild.png";
  run_ok("sh", {"-c", "echo " + png + " | base64 -d > '" + image.string() + "'"});
  std::ofstream(dir.path() / "r.py") << zugferd_pipeline::kRendererScript;
  std::ofstream(dir.path() / "factur-x.xml") << kValidXml;
  // Renders a page with one image through the script alone and returns how many images the PDF
  // holds. pdfimages prints two heading lines and then one per image, so three line breaks mean 1
  // and two mean 0.
  auto images_in = [&](const std::string& source) {
    std::ofstream(dir.path() / "i.html", std::ios::trunc) << "<html><body><h1>R</h1><img src=\"" << source << "\"></body></html>";
    const auto pdf = dir.path() / "o.pdf";
    run_ok(external_command::kSystemPython, {(dir.path() / "r.py").string(), (dir.path() / "i.html").string(),
                                            (dir.path() / "factur-x.xml").string(), pdf.string()});
    const std::string list = run_ok("pdfimages", {"-list", pdf.string()});
    return std::count(list.begin(), list.end(), '\n') - 2;
  };
  // The counter-check: the picture can be shown, so the zeros below come from where it is loaded
  // and not from a broken image.
  EXPECT_EQ(images_in("data:image/png;base64," + png), 1);
  EXPECT_EQ(images_in("file://" + image.string()), 0);
  EXPECT_EQ(images_in(image.string()), 0);
}

// An output without a folder part falls back to the current directory, and so does "/", although
// its `parent_path()` is "/" itself. Paths compare element by element, so the leading "./" is part
// of what is expected.
TEST(ZugferdWorkFolder, SitsBesideTheOutput) {
  EXPECT_EQ(zugferd_pipeline::work_folder_for("/a/b/r.pdf"), fs::path("/a/b/.kovarin-zugferd"));
  EXPECT_EQ(zugferd_pipeline::work_folder_for("r.pdf"), fs::path("./.kovarin-zugferd"));
  EXPECT_EQ(zugferd_pipeline::work_folder_for(""), fs::path("./.kovarin-zugferd"));
  EXPECT_EQ(zugferd_pipeline::work_folder_for("/"), fs::path("./.kovarin-zugferd"));
}

TEST_F(ZugferdPipeline, ToolStatusFindsTheStandIn) {
  auto status = zugferd_pipeline::zugferd_tool_status(AppHandle{});
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->weasyprint);
  EXPECT_TRUE(status->verapdf);
  // The jar is looked up on each call, so the changed variable takes effect at once. A missing jar
  // turns the flag off and is not an error.
  ScopedEnv missing_jar("LASURO_TEST_VERAPDF_JAR", (out_.path() / "fehlt.jar").string());
  EXPECT_FALSE(zugferd_pipeline::zugferd_tool_status(AppHandle{})->verapdf);
}

}  // namespace
}  // namespace lasuro

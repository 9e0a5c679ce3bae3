/*
 * Checks the XML validation on its own, which runs xmllint against an XSD and Saxon against a
 * Schematron stylesheet and merges both into one result. The early tests use real samples and
 * missing files, the next ones swap or remove tools through PATH to reach each combination of
 * flags. The last test feeds in documents that refer to a local file or to a listener on loopback.
 * It checks that the input is refused before the tools run or, where they do run, that nothing is
 * fetched and the file's text is not quoted.
 */
#include "zugferd_xml_validation/zugferd_xml_validation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/foreign_encoding.hpp"
#include "support/loopback_listener.hpp"
#include "support/test_env.hpp"

namespace lasuro {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::StubPath;
using zugferd_xml_validation::validate_zugferd_xml_paths;
using zugferd_xml_validation::XmlValidationResult;

const fs::path kSource = LASURO_SOURCE_DIR;
// The schema and the stylesheet come from the same profile folder, so both judge a sample by the
// same rules.
const fs::path kProfile = kSource / "resources/zugferd/2.5.2/EN16931";
const std::string kXsd = (kProfile / "Factur-X_1.09.2_EN16931.xsd").string();
const std::string kXslt = (kProfile / "_XSLT_EN16931/FACTUR-X_EN16931.xslt").string();
const std::string kEinfach = (kSource / "tests/native/zugferd_samples/EN16931_Einfach.factur-x.xml").string();
const std::string kTeilrechnung = (kSource / "tests/native/zugferd_samples/EN16931_1_Teilrechnung.factur-x.xml").string();

constexpr const char* kPassed = "XSD- und Schematron-Prüfung bestanden.";
// Used when both tools ran and at least one objected. If a file or a tool is missing, the summary
// names that instead.
constexpr const char* kFailed = "ZUGFeRD-XML-Prüfung nicht bestanden.";

// `ok` is not passed in but derived: it must be true exactly when both checks are. `available`
// stands apart, since a finished XSD check can be followed by a missing Saxon.
void expect_flags(const XmlValidationResult& r, bool available, bool xsd_ok, bool schematron_ok) {
  EXPECT_EQ(r.available, available);
  EXPECT_EQ(r.xsd_ok, xsd_ok);
  EXPECT_EQ(r.schematron_ok, schematron_ok);
  EXPECT_EQ(r.ok, xsd_ok && schematron_ok);
}

// The official samples through the real xmllint and Saxon-HE.
TEST(ZugferdXmlValidation, OfficialSamplePasses) {
  auto r = validate_zugferd_xml_paths(kEinfach, kXsd, kXslt);
  expect_flags(r, true, true, true);
  EXPECT_EQ(r.summary, kPassed);
  // The details have a fixed layout: "XSD:" with the output of xmllint, an empty line, then
  // "Schematron/SVRL:" with the output of Saxon.
  EXPECT_EQ(r.details.rfind("XSD:\n", 0), 0u);
  // xmllint writes "validates" for a good file and "fails to validate" for a bad one. The searched
  // word, with its final s, does not occur in the second.
  EXPECT_NE(r.details.find("validates"), std::string::npos);
  EXPECT_NE(r.details.find("\n\nSchematron/SVRL:\n"), std::string::npos);
  EXPECT_NE(r.details.find("schematron-output"), std::string::npos);
}

TEST(ZugferdXmlValidation, WarningsAloneFailTheCheck) {
  auto r = validate_zugferd_xml_paths(kTeilrechnung, kXsd, kXslt);
  expect_flags(r, true, true, false);
  EXPECT_EQ(r.summary, kFailed);
  std::size_t asserts = 0;
  // Each search starts one character behind the last match, so the same assertion is not counted
  // twice and the loop ends when none is left.
  for (auto at = r.details.find("<svrl:failed-assert"); at != std::string::npos;
       at = r.details.find("<svrl:failed-assert", at + 1)) {
    ++asserts;
  }
  EXPECT_EQ(asserts, 4u);
  // A failed assertion fails the check even when its flag says it is only a warning.
  EXPECT_NE(r.details.find("flag=\"warning\""), std::string::npos);
}

TEST(ZugferdXmlValidation, MissingFilesAreNamedInOrder) {
  const std::string missing = "/nonexistent/lasuro/file";
  // The order is XML, XSD, XSLT, and the first missing file decides the summary, with its path as
  // the details. In the first row all three are missing and only the XML is named.
  struct Case {
    std::string xml, xsd, xslt, summary, details;
  };
  for (const auto& c : std::vector<Case>{
           {missing, missing, missing, "XML-Datei fehlt.", missing},
           // The XSLT is not looked at once the XSD is missing.
           {kEinfach, missing + ".xsd", missing, "XSD-Datei fehlt.", missing + ".xsd"},
           {kEinfach, kXsd, missing + ".xslt", "Schematron/XSLT-Datei fehlt.", missing + ".xslt"},
       }) {
    auto r = validate_zugferd_xml_paths(c.xml, c.xsd, c.xslt);
    expect_flags(r, false, false, false);
    EXPECT_EQ(r.summary, c.summary);
    EXPECT_EQ(r.details, c.details);
  }
}

TEST(ZugferdXmlValidation, FailedAssertInAnyCaseFailsDespiteSuccess) {
  StubPath stubs;
  // Exit status 0 and an element name in capitals: the report has to be searched without regard to
  // letter case, or this would pass.
  stubs.add("java", "echo '<svrl:FAILED-ASSERT id=\"X\"/>'; exit 0");
  auto r = validate_zugferd_xml_paths(kEinfach, kXsd, kXslt);
  expect_flags(r, true, true, false);
  EXPECT_EQ(r.summary, kFailed);
}

TEST(ZugferdXmlValidation, SaxonRunsEvenWhenTheSchemaFails) {
  StubPath stubs;
  // One line on each stream, to show that both are kept, with stdout in front of stderr.
  stubs.add("java", "echo 'saxon ran'; echo 'on stderr' >&2; exit 0");
  auto work = testing::make_temp_dir("zugferd-xsd");
  auto bad = work.path() / "bad.xml";
  std::ofstream(bad) << "<?xml version=\"1.0\"?><unknown/>";
  auto r = validate_zugferd_xml_paths(bad.string(), kXsd, kXslt);
  // The two verdicts do not depend on each other: the schema refuses the document, while the stub
  // reports no failed assertion, so the Schematron flag is true.
  expect_flags(r, true, false, true);
  EXPECT_EQ(r.summary, kFailed);
  EXPECT_NE(r.details.find("\n\nSchematron/SVRL:\nsaxon ran\non stderr\n"), std::string::npos);
  EXPECT_NE(r.details.find("fails to validate"), std::string::npos);
}

TEST(ZugferdXmlValidation, SaxonExitStatusCounts) {
  StubPath stubs;
  // The output holds no failed assertion, so the exit status is the only sign that the check did
  // not succeed.
  stubs.add("java", "echo 'Error: no stylesheet'; exit 2");
  auto r = validate_zugferd_xml_paths(kEinfach, kXsd, kXslt);
  expect_flags(r, true, true, false);
}

TEST(ZugferdXmlValidation, WithoutJavaTheXsdVerdictStays) {
  StubPath stubs(false);
  stubs.add("xmllint", "exec /usr/bin/xmllint \"$@\"");
  auto r = validate_zugferd_xml_paths(kEinfach, kXsd, kXslt);
  // `available` is false because one tool is missing, yet `xsd_ok` keeps the answer xmllint had
  // already given.
  expect_flags(r, false, true, false);
  EXPECT_EQ(r.summary, "Saxon HE ist nicht verfügbar.");
  EXPECT_EQ(r.details.rfind("XSD:\n", 0), 0u);
  EXPECT_NE(r.details.find("validates\n\nSaxon: "), std::string::npos);
}

TEST(ZugferdXmlValidation, WithoutXmllintNothingRuns) {
  StubPath stubs(false);
  auto r = validate_zugferd_xml_paths(kEinfach, kXsd, kXslt);
  expect_flags(r, false, false, false);
  EXPECT_EQ(r.summary, "xmllint ist nicht verfügbar.");
  // The details carry the reason the start failed. Its wording is left open here, so only its
  // presence is checked.
  EXPECT_FALSE(r.details.empty());
}

// Documents that name other resources: a local file with a secret and a
// listener on loopback. Whatever the outcome, the listener gets no
// connection and the secret appears nowhere in the answer.
class HostileXml : public ::testing::Test {
 protected:
  // Binary mode keeps the bytes as given, which the UTF-16 case relies on. The unnamed stream is
  // closed at the end of its statement, so the file is complete when its path is returned.
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(work_.path() / name, std::ios::binary) << text;
    return (work_.path() / name).string();
  }
  // Only declares the two entities; the caller's document has to refer to them. `root` must be the
  // name of the root element, as a DOCTYPE requires.
  std::string entity_doctype(const std::string& root) {
    return "<!DOCTYPE " + root + " [<!ENTITY geheim SYSTEM \"file://" + secret_ + "\">" +
           "<!ENTITY netz SYSTEM \"" + listener_.url() + "/entity\">]>";
  }

  external_command::TempDir work_ = testing::make_temp_dir("zugferd-hostile");
  testing::LoopbackListener listener_;
  // Holds the path of the file, not its text. The initializer calls `write()`, which uses `work_`,
  // so `work_` has to stay declared above it.
  std::string secret_ = write("geheim.txt", "Geheimnis-4711");
};

TEST_F(HostileXml, NothingNamedInsideIsFetchedOrRead) {
  const std::string plain = write("plain.xml", "<x>a</x>");
  // Accepts any text inside `x`, so the plain document passes and a refusal in a case below comes
  // from the part that case changed.
  const std::string xsd = write("s.xsd",
                                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                "<xs:element name=\"x\" type=\"xs:string\"/></xs:schema>");
  // Prints the document's text, where an entity's replacement would show.
  const std::string xsl = write("t.xsl",
                                "<xsl:stylesheet version=\"2.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                "<xsl:template match=\"/\"><out><xsl:value-of select=\".\"/></out></xsl:template>"
                                "</xsl:stylesheet>");
  const std::string entity_xml = entity_doctype("x") + "<x>&geheim;&netz;</x>";
  // UTF-16 in little-endian order: the mark FF FE, then each ASCII character followed by a zero
  // byte, so "<" becomes 3C 00. A plain byte search for "<!DOCTYPE" finds nothing in such a file.
  std::string utf16 = "\xFF\xFE";
  for (char c : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + entity_xml) {
    if (c == '\0') break;
    utf16 += c;
    utf16 += '\0';
  }

  struct Case {
    const char* label;
    std::string xml, xsd, xsl;
    std::string summary;  // empty: the tools run
  };
  const std::string doctype = "XML-Datei enthält eine DOCTYPE-Deklaration und wird nicht geprüft.";
  // The files are written while this list is built, so all of them exist before the first check
  // runs. The two cases that name a schema or stylesheet by URL pass the URL itself as the path,
  // without any file.
  const std::vector<Case> cases = {
      {"entities naming a file and a URL", write("entity.xml", entity_xml), xsd, xsl, doctype},
      {"an external DTD by URL",
       write("dtd.xml", "<!DOCTYPE x SYSTEM \"" + listener_.url() + "/dtd\"><x>a</x>"), xsd, xsl, doctype},
      {"entities in UTF-16", write("utf16.xml", utf16), xsd, xsl, doctype},
      {"a parameter entity naming a file, in UTF-7",
       write("utf7.xml", testing::declared_in("UTF-7", testing::parameter_entity_doctype("x", secret_) + "<x>a</x>")),
       xsd, xsl, testing::encoding_refusal("XML", "UTF-7")},
      {"a parameter entity naming a file, in EBCDIC",
       write("ibm037.xml", testing::declared_in("IBM037", testing::parameter_entity_doctype("x", secret_) + "<x>a</x>")),
       xsd, xsl, testing::encoding_refusal("XML", "IBM037")},
      {"a schema with a parameter entity, in UTF-7", plain,
       write("utf7.xsd", testing::declared_in("UTF-7", testing::parameter_entity_doctype("xs:schema", secret_) +
                                                           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                                           "<xs:element name=\"x\" type=\"xs:string\"/></xs:schema>")),
       xsl, testing::encoding_refusal("XSD", "UTF-7")},
      {"a schema typed as a URL", plain, listener_.url() + "/schema.xsd", xsl, "XSD-Pfad ist keine lokale Datei."},
      {"a stylesheet typed as a URL", plain, xsd, listener_.url() + "/regeln.xslt",
       "Schematron/XSLT-Pfad ist keine lokale Datei."},
      {"a schema with an entity",
       plain,
       write("entity.xsd", entity_doctype("xs:schema") +
                               "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                               "<xs:element name=\"&geheim;\" type=\"xs:string\"/></xs:schema>"),
       xsl, "XSD-Datei enthält eine DOCTYPE-Deklaration und wird nicht geprüft."},
      {"a schema importing by URL", plain,
       write("import.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                           "<xs:import namespace=\"urn:fremd\" schemaLocation=\"" + listener_.url() + "/import.xsd\"/>"
                           "<xs:element name=\"x\" type=\"xs:string\"/></xs:schema>"),
       xsl, ""},
      // The stylesheet itself is clean; what it includes is not.
      {"a stylesheet including one with entities", plain, xsd,
       write("include.xsl",
             "<xsl:stylesheet version=\"2.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
             "<xsl:include href=\"" +
                 write("inner.xsl", entity_doctype("xsl:stylesheet") +
                                        "<xsl:stylesheet version=\"2.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/"
                                        "Transform\"><xsl:template match=\"/\"><out>&geheim;&netz;</out>"
                                        "</xsl:template></xsl:stylesheet>") +
                 "\"/></xsl:stylesheet>"),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = validate_zugferd_xml_paths(c.xml, c.xsd, c.xsl);
    if (c.summary.empty()) {
      // The tools run here, and whether the document passes is left open. What matters are the two
      // checks below, which apply to refused cases as well.
      EXPECT_TRUE(r.available) << r.details;
    } else {
      expect_flags(r, false, false, false);
      EXPECT_EQ(r.summary, c.summary);
    }
    // The search is case-sensitive: "Geheimnis" occurs in the text of the file but not in its name
    // "geheim.txt", so a message that quotes the path does not trip it.
    EXPECT_EQ((r.summary + r.details).find("Geheimnis"), std::string::npos) << r.details;
    // The listener is shared by all cases and its count is not reset. After a connection the later
    // cases fail too, so the first label reported is the one to look at.
    EXPECT_EQ(listener_.connections(), 0);
  }
}

}  // namespace
}  // namespace lasuro

#include "zugferd_xml_validation/zugferd_xml_validation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_env.hpp"

namespace lasuro {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::StubPath;
using zugferd_xml_validation::validate_zugferd_xml_paths;
using zugferd_xml_validation::XmlValidationResult;

const fs::path kSource = LASURO_SOURCE_DIR;
const fs::path kProfile = kSource / "resources/zugferd/2.5.2/EN16931";
const std::string kXsd = (kProfile / "Factur-X_1.09.2_EN16931.xsd").string();
const std::string kXslt = (kProfile / "_XSLT_EN16931/FACTUR-X_EN16931.xslt").string();
const std::string kEinfach = (kSource / "tests/native/zugferd_samples/EN16931_Einfach.factur-x.xml").string();
const std::string kTeilrechnung = (kSource / "tests/native/zugferd_samples/EN16931_1_Teilrechnung.factur-x.xml").string();

constexpr const char* kPassed = "XSD- und Schematron-Prüfung bestanden.";
constexpr const char* kFailed = "ZUGFeRD-XML-Prüfung nicht bestanden.";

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
  EXPECT_EQ(r.details.rfind("XSD:\n", 0), 0u);
  EXPECT_NE(r.details.find("validates"), std::string::npos);
  EXPECT_NE(r.details.find("\n\nSchematron/SVRL:\n"), std::string::npos);
  EXPECT_NE(r.details.find("schematron-output"), std::string::npos);
}

TEST(ZugferdXmlValidation, WarningsAloneFailTheCheck) {
  auto r = validate_zugferd_xml_paths(kTeilrechnung, kXsd, kXslt);
  expect_flags(r, true, true, false);
  EXPECT_EQ(r.summary, kFailed);
  std::size_t asserts = 0;
  for (auto at = r.details.find("<svrl:failed-assert"); at != std::string::npos;
       at = r.details.find("<svrl:failed-assert", at + 1)) {
    ++asserts;
  }
  EXPECT_EQ(asserts, 4u);
  EXPECT_NE(r.details.find("flag=\"warning\""), std::string::npos);
}

TEST(ZugferdXmlValidation, MissingFilesAreNamedInOrder) {
  const std::string missing = "/nonexistent/lasuro/file";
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
  stubs.add("java", "echo '<svrl:FAILED-ASSERT id=\"X\"/>'; exit 0");
  auto r = validate_zugferd_xml_paths(kEinfach, kXsd, kXslt);
  expect_flags(r, true, true, false);
  EXPECT_EQ(r.summary, kFailed);
}

TEST(ZugferdXmlValidation, SaxonRunsEvenWhenTheSchemaFails) {
  StubPath stubs;
  stubs.add("java", "echo 'saxon ran'; echo 'on stderr' >&2; exit 0");
  auto work = testing::make_temp_dir("zugferd-xsd");
  auto bad = work.path() / "bad.xml";
  std::ofstream(bad) << "<?xml version=\"1.0\"?><unknown/>";
  auto r = validate_zugferd_xml_paths(bad.string(), kXsd, kXslt);
  expect_flags(r, true, false, true);
  EXPECT_EQ(r.summary, kFailed);
  EXPECT_NE(r.details.find("\n\nSchematron/SVRL:\nsaxon ran\non stderr\n"), std::string::npos);
  EXPECT_NE(r.details.find("fails to validate"), std::string::npos);
}

TEST(ZugferdXmlValidation, SaxonExitStatusCounts) {
  StubPath stubs;
  stubs.add("java", "echo 'Error: no stylesheet'; exit 2");
  auto r = validate_zugferd_xml_paths(kEinfach, kXsd, kXslt);
  expect_flags(r, true, true, false);
}

TEST(ZugferdXmlValidation, WithoutJavaTheXsdVerdictStays) {
  StubPath stubs(false);
  stubs.add("xmllint", "exec /usr/bin/xmllint \"$@\"");
  auto r = validate_zugferd_xml_paths(kEinfach, kXsd, kXslt);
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
  EXPECT_FALSE(r.details.empty());
}

}  // namespace
}  // namespace lasuro

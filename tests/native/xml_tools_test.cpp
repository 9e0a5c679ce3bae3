#include "xml_tools/xml_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "external_command/external_command.hpp"
#include "support/foreign_encoding.hpp"
#include "support/test_env.hpp"

namespace lasuro {
namespace {

using testing::declared_in;
using testing::encoded;
using xml_tools::has_doctype;
using xml_tools::looks_like_url;
using xml_tools::refusal_of_document;

TEST(XmlTools, TellsUrlsFromFilePaths) {
  struct Case {
    std::string path;
    bool url;
  };
  for (const auto& c : std::vector<Case>{
           {"http://127.0.0.1:8080/pain.001.xsd", true},
           {"HTTPS://bank.example/pain.xsd", true},
           {"file:///home/maler/pain.xsd", true},
           {"ftp:pain.xsd", true},
           {"/home/maler/Bank: pain.001.xsd", false},
           {"./http://127.0.0.1/pain.xsd", false},
           {"-bank.xsd", false},
           {"pain.001.001.09.xsd", false},
           {"", false},
       }) {
    EXPECT_EQ(looks_like_url(c.path), c.url) << c.path;
  }
}

TEST(XmlTools, FindsADoctypeInAnyOfTheEncodingsParsersDetect) {
  const std::string doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE x SYSTEM \"x.dtd\"><x/>";
  std::string utf16be;
  for (char c : doctype) utf16be += std::string{'\0', c};
  struct Case {
    const char* label;
    std::string xml;
    bool found;
  };
  for (const auto& c : std::vector<Case>{
           {"UTF-8", doctype, true},
           {"UTF-16 big-endian", utf16be, true},
           {"after a false start", "<x><!DOC<!DOCTYPE", true},
           {"no DOCTYPE", "<?xml version=\"1.0\"?><x>&lt;!DOCTYPE x&gt;</x>", false},
           {"lower case is no declaration", "<!doctype x><x/>", false},
       }) {
    EXPECT_EQ(has_doctype(c.xml), c.found) << c.label;
  }
}

std::string encoding_refusal(const std::string& name) { return testing::encoding_refusal("XML", name); }

// A DOCTYPE must not get past in any encoding a parser would read it in: an
// encoding where "<!DOCTYPE" can be written in other bytes is refused as
// such, wherever it is named; the rest are scanned.
TEST(XmlTools, RefusesADoctypeInEveryEncodingOrTheEncodingItself) {
  const std::string doctype = testing::parameter_entity_doctype("x", "/etc/passwd") + "<x/>";
  const std::string clean = "<x>Müller &amp; Söhne</x>";
  const std::string refused_doctype = "XML-Datei enthält eine DOCTYPE-Deklaration und wird nicht geprüft.";
  struct Case {
    const char* label;
    std::string xml;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"UTF-7 with the DOCTYPE in its own bytes", declared_in("UTF-7", doctype), encoding_refusal("UTF-7")},
      {"UTF-7 without a DOCTYPE", declared_in("UTF-7", clean), encoding_refusal("UTF-7")},
      {"EBCDIC", declared_in("IBM037", doctype), encoding_refusal("IBM037")},
      {"EBCDIC declaring nothing readable", encoded("<?xml version=\"1.0\"?><x/>", "IBM037"),
       encoding_refusal("EBCDIC")},
      {"UTF-7 named in UTF-16 after a byte order mark",
       encoded("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + clean, "UTF-16LE"), encoding_refusal("UTF-7")},
      {"UTF-7 named after a UTF-8 byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='utf-7'?>" + clean,
       encoding_refusal("utf-7")},
      {"UTF-7 named in capitals with spaces around the equals sign",
       "<?xml version=\"1.0\"\n  ENCODING = \"UTF-7\" ?>" + clean, encoding_refusal("UTF-7")},
      {"UTF-7 named after an allowed name", "<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"UTF-7\"?>" + clean,
       encoding_refusal("UTF-7")},
      {"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><x/>", encoding_refusal("Shift_JIS")},
      {"UCS-4 in an unusual byte order", std::string("\0\0<\0\0\0?\0", 8) + "<x/>", encoding_refusal("UCS-4")},
      {"a name cut short and shown safely",
       "<?xml version=\"1.0\" encoding=\"a\nb<script>" + std::string(60, 'z') + "\"?>",
       encoding_refusal("a?b?script?" + std::string(29, 'z'))},
      {"UTF-16 with a DOCTYPE", declared_in("UTF-16", doctype), refused_doctype},
      {"UTF-32 big-endian without byte order mark",
       encoded("<?xml version=\"1.0\" encoding=\"UTF-32\"?>" + doctype, "UTF-32BE"), refused_doctype},
      {"UTF-16 big-endian without byte order mark, clean",
       encoded("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + clean, "UTF-16BE"), std::nullopt},
      {"ISO-8859-1 with umlauts", declared_in("ISO-8859-1", clean), std::nullopt},
      {"windows-1252", declared_in("windows-1252", clean), std::nullopt},
      {"UTF-8 without declaration", clean, std::nullopt},
      {"UTF-8 with a DOCTYPE", doctype, refused_doctype},
      {"an output element naming another encoding is no declaration",
       "<?xml version=\"1.0\"?><xsl:output encoding=\"UTF-7\"/>", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of_document("XML", c.xml), c.refusal) << c.label;
  }
}

// Every name the parser reads one of the accepted encodings by passes, in
// any letter case, and a DOCTYPE in it is still found; xmllint reads each of
// these files, so nothing is let through that the parser would take for
// another encoding. Encodings that can hide markup stay refused under every
// name, and so does a name the parser refuses to read at all.
TEST(XmlTools, TellsEncodingsByEveryNameTheParserKnows) {
  struct Accepted {
    const char* name;
    const char* written_in;
  };
  const std::vector<Accepted> accepted = {
      {"utf8", "UTF-8"},           {"UTF8", "UTF-8"},             {"uTf-8", "UTF-8"},
      {"ISO-IR-193", "UTF-8"},     {"latin1", "ISO-8859-1"},      {"ISO_8859-1", "ISO-8859-1"},
      {"l1", "ISO-8859-1"},        {"IBM819", "ISO-8859-1"},      {"iso-latin-1", "ISO-8859-1"},
      {"cp1252", "windows-1252"},  {"MS-ANSI", "windows-1252"},   {"ISO-8859-2", "ISO-8859-2"},
      {"latin2", "ISO-8859-2"},    {"ISO-LATIN-2", "ISO-8859-2"}, {"windows-1250", "windows-1250"},
      {"CP1250", "windows-1250"},  {"ISO8859-15", "ISO-8859-15"}, {"LATIN-9", "ISO-8859-15"},
      {"latin10", "ISO-8859-16"},  {"iso-8859-5", "ISO-8859-5"},  {"ISO-8859-11", "ISO-8859-11"},
      {"cp874", "windows-874"},    {"WINDOWS-1258", "windows-1258"}, {"ascii", "US-ASCII"},
      {"ANSI_X3.4-1968", "US-ASCII"}, {"us", "US-ASCII"},         {"utf16", "UTF-16"},
      {"UTF-16le", "UTF-16LE"},    {"utf32be", "UTF-32BE"},
  };
  const std::string doctype = testing::parameter_entity_doctype("Betrag", "/etc/passwd");
  const std::string refused_doctype = "XML-Datei enthält eine DOCTYPE-Deklaration und wird nicht geprüft.";
  const auto work = testing::make_temp_dir("lasuro-test-encodings");
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + std::string(c.name) + "\"?>\n";
    const std::string clean = encoded(declaration + "<Betrag>12.50</Betrag>", c.written_in);
    EXPECT_EQ(refusal_of_document("XML", clean), std::nullopt);
    EXPECT_EQ(refusal_of_document("XML", encoded(declaration + doctype + "<Betrag/>", c.written_in)), refused_doctype);
    auto file = work.write_file(std::string(c.name) + ".xml", clean);
    ASSERT_TRUE(file) << file.error();
    auto read = external_command::run({"xmllint", {"--noout", file->string()}, {}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->exit_code, 0) << read->err;
  }
  struct Refused {
    const char* name;
    const char* shown;
  };
  for (const auto& c : std::vector<Refused>{
           {"UTF-7", "UTF-7"},
           {"utf7", "utf7"},
           {"UTF-7-IMAP", "UTF-7-IMAP"},
           {"cp037", "cp037"},
           {"EBCDIC-US", "EBCDIC-US"},
           {"IBM1047", "IBM1047"},
           {"Shift_JIS", "Shift_JIS"},
           {"ISO-2022-JP", "ISO-2022-JP"},
           {"UCS-2", "UCS-2"},
           {"ucs4", "ucs4"},
           {"UNICODE", "UNICODE"},
           {"HTML", "HTML"},
           {"ISO-8859-12", "ISO-8859-12"},
           {"latin 1", "latin?1"},
           {"UTF-8//IGNORE", "UTF-8??IGNORE"},
       }) {
    EXPECT_EQ(refusal_of_document("XML", "<?xml version=\"1.0\" encoding=\"" + std::string(c.name) + "\"?><x/>"),
              encoding_refusal(c.shown))
        << c.name;
  }
}

// What the program writes and the shipped schemas, rules and sample
// invoices pass unchanged.
TEST(XmlTools, TheShippedFilesAndSampleInvoicesPass) {
  const std::filesystem::path source = LASURO_SOURCE_DIR;
  int seen = 0;
  for (const auto* folder : {"resources/zugferd", "tests/native/zugferd_samples"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / folder)) {
      const auto ext = entry.path().extension();
      if (ext != ".xsd" && ext != ".xslt" && ext != ".xml") continue;
      ++seen;
      auto bytes = external_command::read_file(entry.path());
      ASSERT_TRUE(bytes) << bytes.error();
      EXPECT_EQ(refusal_of_document("XML", *bytes), std::nullopt) << entry.path();
    }
  }
  EXPECT_GT(seen, 5);
}

}  // namespace
}  // namespace lasuro

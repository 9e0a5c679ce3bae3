/*
 * Tests the check that XML documents pass before external tools read them: paths are told from
 * URLs, DOCTYPE declarations are found, and encodings are accepted or refused by name.
 * refusal_of_document gives either the refusal text or nullopt for a document that may go on. One
 * test compares those decisions with what xmllint and Saxon make of the same bytes, using a
 * temporary folder with one file per accepted name, so it needs both tools. Another runs the check
 * over files of the source tree.
 */
#include "xml_tools/xml_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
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

// A scheme followed by a colon is enough, so ftp:pain.xsd counts as a URL without slashes, and
// letter case does not matter. A slash ahead of the colon makes it a path, as in /home/maler/Bank:
// pain.001.xsd.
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
  // Each ASCII character becomes a zero byte followed by itself, so x turns into 00 78; this works
  // only while the text holds nothing beyond ASCII.
  for (char c : doctype) utf16be += std::string{'\0', c};
  struct Case {
    const char* label;
    std::string xml;
    bool found;
  };
  // In the false start the search has matched part of the keyword when a second opening bracket
  // arrives, and it must begin again there instead of running past it. An escaped bracket is
  // character data and opens no declaration.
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

// Fixes the document kind to XML, so the expected texts differ only in the encoding name.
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
  // An encoding is reported under the name the document writes, so utf-7 stays in lower case;
  // bytes that declare nothing readable get a family name such as EBCDIC. In the shortened name
  // the line break and both angle brackets become question marks and 40 characters remain: 11 for
  // a?b?script? and 29 of the 60 z. The UCS-4 literal needs its length of 8, since a C string
  // would end at its first zero byte.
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
       encoded("<?xml version=\"1.0\" encoding=\"UTF-32BE\"?>" + doctype, "UTF-32BE"), refused_doctype},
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

// The characters of Latin, Greek, Cyrillic, Hebrew, Arabic and Thai, and the
// euro sign, that `encoding` writes in one byte each, every one behind a
// blank (so that no code page composes two into one), as UTF-8.
std::string one_byte_characters(const char* encoding) {
  std::string text;
  // Bytes already taken: the first character in code point order that yields a byte wins, so each
  // byte stands in the text once.
  std::set<std::string> written;
  auto add = [&](char32_t from, char32_t to) {
    for (char32_t c = from; c <= to; ++c) {
      std::string utf8;
      if (c < 0x800) {
        // Two-byte UTF-8: U+00A0 gives C2 A0.
        utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      } else {
        // Three-byte UTF-8: the euro sign U+20AC gives E2 82 AC.
        utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
      }
      // A runtime_error from encoded just leaves that character out of the text.
      try {
        // A second character for the same byte (a tone mark's twin) reads back as the first.
        const std::string byte = encoded(utf8, encoding);
        if (byte.size() == 1 && written.insert(byte).second) text += " " + utf8;
      } catch (const std::runtime_error&) {
      }
    }
  };
  // The ranges start above ASCII and hold 1632, 128 and 1 characters, so 1761 conversions are
  // tried per encoding.
  add(0xA0, 0x6FF);
  add(0xE00, 0xE7F);
  add(0x20AC, 0x20AC);
  return text;
}

// Each name the check accepts is read by both tools on the road, xmllint
// and Saxon-HE run as the pipeline runs them, to the same characters; and a
// DOCTYPE in it is still found. The names the check refuses include those
// that only one of the tools reads (the other fails with an I/O error after
// the check passed them) and those the two read as different code pages.
TEST(XmlTools, AcceptsExactlyTheEncodingNamesBothToolsRead) {
  // name goes into the declaration, while written_in decides the bytes.
  struct Accepted {
    std::string name;
    std::string written_in;
  };
  std::vector<Accepted> accepted = {
      {"utf8", "UTF-8"},           {"uTf-8", "UTF-8"},          {"latin1", "ISO-8859-1"},
      {"ISO_8859-1", "ISO-8859-1"}, {"l1", "ISO-8859-1"},       {"IBM819", "ISO-8859-1"},
      {"cp1252", "windows-1252"},  {"windows-1252", "windows-1252"}, {"latin2", "ISO-8859-2"},
      {"CP1250", "windows-1250"},  {"ISO8859-15", "ISO-8859-15"}, {"LATIN-9", "ISO-8859-15"},
      {"latin10", "ISO-8859-16"},  {"iso-8859-5", "ISO-8859-5"}, {"ISO-8859-11", "ISO-8859-11"},
      {"windows-874", "windows-874"}, {"WINDOWS-1258", "windows-1258"}, {"ascii", "US-ASCII"},
      {"ANSI_X3.4-1968", "US-ASCII"}, {"us", "US-ASCII"},       {"utf-16", "UTF-16LE"},
      {"UTF-16", "UTF-16BE"},      {"UTF-16le", "UTF-16LE"},    {"UTF-16BE", "UTF-16BE"},
      {"utf-32be", "UTF-32BE"},
  };
  // Every name of the list (the letter case is the table's above).
  for (const auto& encoding : xml_tools::eight_bit_encodings()) {
    // names is a list separated by blanks; taking it from the checker itself puts a newly added
    // name through both tools without a change here.
    std::istringstream names{std::string(encoding.names)};
    for (std::string name; names >> name;) accepted.push_back({name, std::string(encoding.encoding)});
  }
  struct Refused {
    std::string name;
    std::string written_in;  // as the tools would have to read it
    bool saxon_fails;        // Saxon-HE cannot read it at all
  };
  // Some entries contradict themselves, such as UTF-8 or UTF-16BE declared over little-endian
  // UTF-16 bytes: the name alone would be accepted, the mismatch must not be.
  const std::vector<Refused> refused = {
      {"MS-ANSI", "windows-1252", true},    {"ISO-LATIN-1", "ISO-8859-1", true},
      {"iso-latin-2", "ISO-8859-2", true},  {"ISO-8859-10", "ISO-8859-10", true},
      {"ISO-8859-14", "ISO-8859-14", true}, {"latin6", "ISO-8859-10", true},
      {"ISO-IR-193", "UTF-8", true},        {"UTF16", "UTF-16LE", true},
      {"UTF32BE", "UTF-32BE", true},        {"UTF-32LE", "UTF-32LE", false},
      {"UTF-32", "UTF-32", false},          {"UTF-16BE", "UTF-16LE", false},
      {"UTF-8", "UTF-16LE", true},          {"cp874", "windows-874", false},
      {"IBM874", "windows-874", false},     {"ISO-8859-12", "ISO-8859-1", false},
  };

  const auto work = testing::make_temp_dir("lasuro-test-encodings");
  const std::filesystem::path documents = work.path() / "d";
  const std::filesystem::path read = work.path() / "o";
  std::filesystem::create_directory(documents);
  std::filesystem::create_directory(read);
  const std::string refused_doctype = "XML-Datei enthält eine DOCTYPE-Deklaration und wird nicht geprüft.";
  const std::string doctype = testing::parameter_entity_doctype("x", "/etc/passwd");
  // Keyed by the real encoding, so the long character search runs once for all the names of one
  // code page.
  std::map<std::string, std::string> texts;
  // The declaration is encoded together with the rest, so a UTF-16 document names its encoding in
  // UTF-16 as well.
  auto document = [&](const std::string& name, const std::string& written_in, const std::string& rest) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + name + "\"?>\n";
    return encoded(declaration + rest, written_in.c_str());
  };
  int n = 0;
  std::vector<std::pair<std::string, std::string>> files;  // file name, name
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    if (!texts.count(c.written_in)) {
      // The Unicode text ends in U+1F600, outside the basic plane, which takes a surrogate pair in
      // UTF-16 and four bytes in UTF-8.
      const bool unicode = c.written_in.rfind("UTF", 0) == 0;
      texts[c.written_in] = unicode ? " M\u00FCller \u20AC \U0001F600" : one_byte_characters(c.written_in.c_str());
    }
    const std::string text = texts[c.written_in];
    const std::string xml = document(c.name, c.written_in, "<x>" + text + "</x>");
    EXPECT_EQ(refusal_of_document("XML", xml), std::nullopt);
    EXPECT_EQ(refusal_of_document("XML", document(c.name, c.written_in, doctype + "<x/>")), refused_doctype);
    // files gets one entry per accepted name in the same order, so index i means the same in both
    // lists when the results are compared below.
    const std::string file = "a" + std::to_string(n++) + ".xml";
    std::ofstream(documents / file, std::ios::binary) << xml;
    files.emplace_back(file, c.name);
  }
  std::vector<std::string> saxon_fails;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string xml = document(c.name, c.written_in, "<x/>");
    EXPECT_EQ(refusal_of_document("XML", xml), encoding_refusal(c.name));
    // Only documents Saxon cannot read are written out; for the others the refusal alone is
    // tested.
    if (c.saxon_fails) {
      const std::string file = "r" + std::to_string(n++) + ".xml";
      std::ofstream(documents / file, std::ios::binary) << xml;
      saxon_fails.push_back(file);
    }
  }

  // Saxon over the whole folder at once, one start of Java for all files.
  const std::filesystem::path xsl = work.path() / "text.xsl";
  std::ofstream(xsl) << "<xsl:stylesheet version=\"2.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                        "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
                        "<xsl:template match=\"/\"><xsl:value-of select=\"/*\"/></xsl:template></xsl:stylesheet>";
  // Given a folder as source and as output, Saxon writes one result per document under the same
  // file name. Only its start is asserted, not its exit code, because the folder also holds
  // documents it must fail on.
  auto saxon = xml_tools::saxon_transform(documents.string(), xsl.string());
  saxon.args.push_back("-o:" + read.string());
  auto transformed = external_command::run(saxon);
  ASSERT_TRUE(transformed) << transformed.error();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [file, name] = files[i];
    SCOPED_TRACE(name);
    const std::string text = texts[accepted[i].written_in];
    auto linted = external_command::run({"xmllint", {"--nonet", "--xpath", "string(/x)", (documents / file).string()}, {}});
    ASSERT_TRUE(linted) << linted.error();
    EXPECT_EQ(linted->exit_code, 0) << linted->err;
    // xmllint ends the string with a line break of its own, which Saxon's text output does not
    // have.
    EXPECT_EQ(linted->out, text + "\n");
    EXPECT_TRUE(std::filesystem::exists(read / file)) << transformed->err;
    if (std::filesystem::exists(read / file)) EXPECT_EQ(testing::read_text(read / file), text);
  }
  // A missing result alone could have other causes, so Saxon must also name the file in its error
  // output.
  for (const auto& file : saxon_fails) {
    EXPECT_FALSE(std::filesystem::exists(read / file)) << file;
    EXPECT_NE(transformed->err.find("While processing " + file), std::string::npos) << file;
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
  // Keeps a walk that finds hardly any files from passing unnoticed; at least six are required.
  EXPECT_GT(seen, 5);
}

}  // namespace
}  // namespace lasuro

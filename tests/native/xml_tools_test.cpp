#include "xml_tools/xml_tools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lasuro {
namespace {

using xml_tools::has_doctype;
using xml_tools::looks_like_url;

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

}  // namespace
}  // namespace lasuro

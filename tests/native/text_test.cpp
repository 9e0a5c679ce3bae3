// The shared UTF-8 helpers: blank detection for ids and names, and the lossy
// decoding that paths and database text get before they reach the page.
#include <string>

#include <gtest/gtest.h>

#include "lib/text/decimal.hpp"
#include "lib/text/utf8.hpp"
#include "support/test_env.hpp"

namespace text = lasuro::text;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// Amounts in messages and stored texts: a decimal point, no thousands
// separator, also while GTK has switched LC_NUMERIC to German.
TEST(TwoDecimals, PointAndNoThousandsSeparatorUnderAGermanLocale) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1234.5, "1234.50"}, {297.5, "297.50"}, {0, "0.00"}, {119.004, "119.00"},
      {1234567.891, "1234567.89"}, {999999999.99, "999999999.99"}, {13.21, "13.21"},
  };
  lasuro::testing::ScopedGermanLocale german;
  for (const Case& c : cases) EXPECT_EQ(text::two_decimals(c.value), c.text) << c.value;
}

TEST(IsBlank, OnlyWellFormedWhiteSpaceIsBlank) {
  struct Case {
    const char* what;
    std::string text;
    bool blank;
  } cases[] = {
      {"empty", "", true},
      {"ASCII blanks and controls", " \t\n\r\v\f", true},
      {"no-break, ideographic and line separator", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", true},
      {"next line and narrow no-break space", "\xC2\x85\xE2\x80\xAF", true},
      {"a letter between blanks", "  a  ", false},
      {"zero-width space is no white space", "\xE2\x80\x8B", false},
      {"byte order mark is no white space", "\xEF\xBB\xBF", false},
      // Broken sequences are content: an overlong space or a no-break space
      // whose second byte is no continuation must not pass for blank.
      {"overlong space", "\xC0\xA0", false},
      {"two-byte lead with an ASCII byte", "\xC2\x20", false},
      {"truncated ideographic space", "\xE3\x80", false},
      {"lone continuation byte", "\xA0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::is_blank(c.text), c.blank) << c.what;
}

TEST(IsWhiteSpace, TheUnicodePropertyAndNothingElse) {
  for (char32_t c : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x200B, 0x2060, 0xFEFF, 0x3001}) {
    EXPECT_FALSE(text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(TextLossyUtf8, KeepsValidTextAndReplacesEachBrokenSequenceOnce) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"valid file name", "kovarin-20260301-M\xC3\xA4rz-\xF0\x9F\x8E\xA8.db", "kovarin-20260301-M\xC3\xA4rz-\xF0\x9F\x8E\xA8.db"},
      {"latin-1 umlaut", "M\xE4rz.db", "M" + kFffd + "rz.db"},
      {"truncated three-byte sequence is one replacement", "a\xE2\x82" "b", "a" + kFffd + "b"},
      {"overlong form is one replacement per byte", "\xC0\xAF", kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"truncated at the end", "x\xF0\x9F\x8E", "x" + kFffd},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(text::lossy_utf8(c.bytes), c.expected) << c.what;

  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  const std::string decoded = text::lossy_utf8(every_byte + "\xE2");
  EXPECT_EQ(text::lossy_utf8(decoded), decoded) << "the output must itself be valid UTF-8";
}

}  // namespace

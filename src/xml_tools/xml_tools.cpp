#include "xml_tools/xml_tools.hpp"

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

namespace lasuro::xml_tools {
namespace {

namespace ec = external_command;

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ascii_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::size_t find_ascii_letters(std::string_view text, std::string_view word, std::size_t from) {
  for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
    if (same_ascii_letters(text.substr(at, word.size()), word)) return at;
  }
  return std::string_view::npos;
}

// Encodings in which every character of markup is its ASCII byte, alone or
// beside NUL bytes, so that has_doctype sees what a parser sees. Invoices,
// SEPA files, schemas and stylesheets are written in UTF-8; the others are
// what older bank schemas and hand-made files still use. UTF-7, EBCDIC and
// the many other encodings the tools' converters know can spell "<!DOCTYPE"
// in other bytes and are refused instead.
constexpr std::array<std::string_view, 33> kReadableEncodings = {
    "UTF-8",        "UTF-16",       "UTF-16BE",     "UTF-16LE",     "UTF-32",       "UTF-32BE",     "UTF-32LE",
    "US-ASCII",     "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-6",
    "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",  "ISO-8859-11",  "ISO-8859-13",  "ISO-8859-14",
    "ISO-8859-15",  "ISO-8859-16",  "windows-874",  "windows-1250", "windows-1251", "windows-1252", "windows-1253",
    "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258"};

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter open_converter(const char* to, const char* from) {
  iconv_t opened = iconv_open(to, from);
  if (opened == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return Converter(opened);
}

template <typename Unit>
std::string unit_bytes(std::basic_string_view<Unit> units, bool big_endian) {
  std::string bytes;
  for (Unit unit : units) {
    for (std::size_t i = 0; i < sizeof(Unit); ++i) {
      const std::size_t shift = 8 * (big_endian ? sizeof(Unit) - 1 - i : i);
      bytes += static_cast<char>((static_cast<std::uint32_t>(unit) >> shift) & 0xFFU);
    }
  }
  return bytes;
}

// Byte strings on which encodings differ: each byte alone and all of them in
// one run tell the single-byte encodings apart; a text with a character
// beyond 16 bits, with and without byte order mark, and sequences that are
// invalid in one form and not in another (a lone surrogate, a number beyond
// Unicode, an overlong '<') tell the UTF forms from each other and from
// UCS-2, UCS-4 and the like.
std::vector<std::string> converter_probes() {
  std::vector<std::string> probes;
  std::string run;
  for (int byte = 0; byte < 256; ++byte) {
    probes.emplace_back(1, static_cast<char>(byte));
    run += static_cast<char>(byte);
  }
  probes.push_back(run);
  probes.emplace_back("<a>\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80</a>");
  probes.emplace_back("\xEF\xBB\xBF<a/>");
  probes.emplace_back("\xED\xA0\x80<a/>");
  probes.emplace_back("\xF4\x90\x80\x80<a/>");
  probes.emplace_back("\xC0\xBC");
  const std::u16string text16 = u"<a>\u00E4\u20AC\U0001F600</a>";
  const std::u16string lone_surrogate = {0xD800, u'a'};
  const std::u32string text32 = U"<a>\u00E4\u20AC\U0001F600</a>";
  const std::u32string beyond_unicode = {0x110000, U'a'};
  for (bool big_endian : {false, true}) {
    probes.push_back(unit_bytes<char16_t>(text16, big_endian));
    probes.push_back(unit_bytes<char16_t>(u"\uFEFF" + text16, big_endian));
    probes.push_back(unit_bytes<char16_t>(lone_surrogate, big_endian));
    probes.push_back(unit_bytes<char32_t>(text32, big_endian));
    probes.push_back(unit_bytes<char32_t>(U"\uFEFF" + text32, big_endian));
    probes.push_back(unit_bytes<char32_t>(beyond_unicode, big_endian));
  }
  return probes;
}

// What the converter makes of one probe from its initial state: the text,
// how far it read and why it stopped.
std::string converter_answer(iconv_t cd, std::string_view probe) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(probe.data());
  std::size_t in_left = probe.size();
  char buffer[4096];
  char* next = buffer;
  std::size_t out_left = sizeof buffer;
  int stopped = 0;
  if (iconv(cd, &in, &in_left, &next, &out_left) == static_cast<std::size_t>(-1)) stopped = errno;
  if (stopped == 0 && iconv(cd, nullptr, nullptr, &next, &out_left) == static_cast<std::size_t>(-1)) stopped = errno;
  std::string answer(buffer, static_cast<std::size_t>(next - buffer));
  answer += '\0' + std::to_string(stopped) + '@' + std::to_string(probe.size() - in_left);
  return answer;
}

// The system's converter, which the XML parser reads foreign encodings
// through, asked what it makes of the probes under `name`; nothing when it
// cannot convert that encoding both ways, which the parser requires.
std::optional<std::vector<std::string>> converter_answers(const std::string& name) {
  Converter reading = open_converter("UTF-8", name.c_str());
  if (!reading || !open_converter(name.c_str(), "UTF-8")) return std::nullopt;
  static const std::vector<std::string> probes = converter_probes();
  std::vector<std::string> answers;
  answers.reserve(probes.size());
  for (const auto& probe : probes) answers.push_back(converter_answer(static_cast<iconv_t>(reading.get()), probe));
  return answers;
}

// Every other name the converter knows, in whatever letter case, is taken by
// what it reads like: the accepted encodings' answers, asked once.
bool reads_like_a_readable_encoding(const std::string& name) {
  static const std::vector<std::vector<std::string>> readable = [] {
    std::vector<std::vector<std::string>> known;
    for (auto encoding : kReadableEncodings) {
      if (auto answers = converter_answers(std::string(encoding))) known.push_back(std::move(*answers));
    }
    return known;
  }();
  auto answers = converter_answers(name);
  return answers && std::find(readable.begin(), readable.end(), *answers) != readable.end();
}

// A name as the XML recommendation spells one; anything else the parser
// refuses, and the converter, which drops characters it does not expect,
// must not get to read it as another.
bool is_encoding_name(std::string_view name) {
  auto letter = [](char c) { return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'; };
  if (name.empty() || name.size() > 64 || !letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

bool is_readable_encoding(std::string_view name) {
  if (!is_encoding_name(name)) return false;
  // The parser's own names for Latin-1 and Latin-2, which it falls back on
  // when the converter does not know them.
  if (same_ascii_letters(name, "ISO-LATIN-1") || same_ascii_letters(name, "ISO-LATIN-2")) return true;
  return reads_like_a_readable_encoding(std::string(name));
}

// What a parser takes the first bytes for, before it has read any
// declaration (the autodetection table of the XML recommendation, which
// libxml2 and Java's parser both follow).
enum class Family { eight_bit, utf16le, utf16be, utf32le, utf32be, ebcdic, ucs4_unusual };

Family family_of(std::string_view bytes) {
  using namespace std::string_view_literals;
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00\x3C"sv)) return Family::utf32be;
  if (starts("\xFF\xFE\x00\x00"sv) || starts("\x3C\x00\x00\x00"sv)) return Family::utf32le;
  if (starts("\x00\x00\xFF\xFE"sv) || starts("\xFE\xFF\x00\x00"sv) || starts("\x00\x00\x3C\x00"sv) ||
      starts("\x00\x3C\x00\x00"sv)) {
    return Family::ucs4_unusual;
  }
  if (starts("\xFE\xFF"sv) || starts("\x00\x3C\x00\x3F"sv)) return Family::utf16be;
  if (starts("\xFF\xFE"sv) || starts("\x3C\x00\x3F\x00"sv)) return Family::utf16le;
  if (starts("\x4C\x6F\xA7\x94"sv)) return Family::ebcdic;
  return Family::eight_bit;
}

// The document's beginning as UTF-8, up to and including the end of its XML
// declaration, or as far as the bytes are valid in `encoding`.
std::string decoded_start(std::string_view bytes, const char* encoding) {
  Converter cd = open_converter("UTF-8", encoding);
  if (!cd) return {};
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[4096];
  while (in_left > 0) {
    char* next = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t converted = iconv(static_cast<iconv_t>(cd.get()), &in, &in_left, &next, &out_left);
    // Only the new text (and the character before it) can complete the end.
    const std::size_t searched_from = out.empty() ? 0 : out.size() - 1;
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    if (out.find("?>", searched_from) != std::string::npos) break;
    if (converted == static_cast<std::size_t>(-1) && errno != E2BIG) break;
  }
  return out;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Every encoding name the XML declaration at the start of `text` gives.
// Looser than any parser (any letter case, every "encoding" up to the
// declaration's end), so that a name a parser would switch to is never missed.
std::vector<std::string> declared_encodings(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  if (!same_ascii_letters(text.substr(0, 5), "<?xml")) return {};
  text = text.substr(0, text.find("?>"));
  std::vector<std::string> names;
  constexpr std::string_view kWord = "encoding";
  for (std::size_t at = find_ascii_letters(text, kWord, 0); at != std::string_view::npos;
       at = find_ascii_letters(text, kWord, at + kWord.size())) {
    std::size_t i = at + kWord.size();
    while (i < text.size() && is_xml_space(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && is_xml_space(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const std::size_t close = text.find(text[i], i + 1);
    names.emplace_back(text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
  }
  return names;
}

// The name as the user's message shows it: the file's own spelling, cut short
// and with anything but the characters of encoding names replaced.
std::string shown_name(std::string_view name) {
  std::string shown;
  for (char c : name.substr(0, 40)) {
    shown += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.' || c == ':' ? c : '?';
  }
  return shown;
}

std::string encoding_refusal(std::string_view kind, std::string_view name) {
  return std::string(kind) + "-Datei ist in der Zeichenkodierung \u201E" + shown_name(name) +
         "\u201C geschrieben und wird nicht geprüft; zulässig sind UTF-8, UTF-16, UTF-32, US-ASCII, ISO-8859-1 bis "
         "ISO-8859-16, windows-874 und windows-1250 bis windows-1258.";
}

std::string doctype_refusal(std::string_view kind) {
  return std::string(kind) + "-Datei enthält eine DOCTYPE-Deklaration und wird nicht geprüft.";
}

}  // namespace

bool looks_like_url(std::string_view path) {
  if (path.empty() || std::isalpha(static_cast<unsigned char>(path.front())) == 0) return false;
  std::size_t at = 1;
  while (at < path.size() && is_scheme_char(path[at])) ++at;
  return at < path.size() && path[at] == ':';
}

bool has_doctype(std::string_view xml) {
  constexpr std::string_view kMark = "<!DOCTYPE";
  // '<' occurs in the mark only at its start, so a mismatch restarts the
  // match there and nothing is missed.
  std::size_t matched = 0;
  for (char c : xml) {
    if (c == '\0') continue;
    if (c == kMark[matched]) {
      if (++matched == kMark.size()) return true;
    } else {
      matched = c == kMark[0] ? 1 : 0;
    }
  }
  return false;
}

std::optional<std::string> refusal_of_file(std::string_view kind, const std::string& path) {
  const std::string not_local = std::string(kind) + "-Pfad ist keine lokale Datei.";
  if (looks_like_url(path)) return not_local;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  // A device or a pipe (/dev/zero, /dev/stdin) would never end.
  if (!S_ISREG(info.st_mode)) return not_local;
  auto bytes = ec::read_file(path);
  if (!bytes) return std::nullopt;
  return refusal_of_document(kind, *bytes);
}

std::optional<std::string> refusal_of_document(std::string_view kind, std::string_view bytes) {
  std::string decoded;
  std::string_view start = bytes;
  switch (family_of(bytes)) {
    case Family::eight_bit:
      break;
    case Family::utf16le:
      start = decoded = decoded_start(bytes, "UTF-16LE");
      break;
    case Family::utf16be:
      start = decoded = decoded_start(bytes, "UTF-16BE");
      break;
    case Family::utf32le:
      start = decoded = decoded_start(bytes, "UTF-32LE");
      break;
    case Family::utf32be:
      start = decoded = decoded_start(bytes, "UTF-32BE");
      break;
    case Family::ebcdic: {
      // Refused whatever it declares; the declaration only names it.
      auto names = declared_encodings(decoded_start(bytes, "IBM037"));
      return encoding_refusal(kind, names.empty() ? "EBCDIC" : names.front());
    }
    case Family::ucs4_unusual:
      return encoding_refusal(kind, "UCS-4");
  }
  for (const auto& name : declared_encodings(start)) {
    if (!is_readable_encoding(name)) return encoding_refusal(kind, name);
  }
  if (has_doctype(bytes)) return doctype_refusal(kind);
  return std::nullopt;
}

external_command::Command xmllint_schema_check(const std::string& schema, const std::string& xml) {
  return {"xmllint", {"--nonet", "--noout", "--schema", ec::path_argument(schema), ec::path_argument(xml)}, {}};
}

external_command::Command saxon_transform(const std::string& xml, const std::string& xsl) {
  // Saxon would parse with the distribution's Xerces, which knows no access
  // restrictions; Java's own parser does, for the document, the stylesheet
  // and whatever they import alike. With both restrictions empty it loads no
  // DTD and no external entity by any protocol, file: included.
  // Saxon reads its arguments as "-name:value", so the paths need no guard.
  return {"java",
          {"-Djavax.xml.parsers.SAXParserFactory=com.sun.org.apache.xerces.internal.jaxp.SAXParserFactoryImpl",
           "-Djavax.xml.accessExternalDTD=", "-Djavax.xml.accessExternalSchema=", "-jar", kSaxonJar, "-s:" + xml,
           "-xsl:" + xsl},
          {}};
}

}  // namespace lasuro::xml_tools

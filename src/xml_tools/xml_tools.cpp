#include "xml_tools/xml_tools.hpp"

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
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

// The encodings in which every character of markup is its ASCII byte, and
// the names under which both tools on the road read each: xmllint (libxml2,
// through iconv and ICU) and Saxon-HE (the JDK's parser). Each name was
// tried with the real tools, in the letter cases written here and in lower
// case, on a document holding every character of its encoding: both read it,
// to the same characters. A name only one of them knows (MS-ANSI,
// ISO-LATIN-1, ISO-8859-10, ISO-8859-14) would pass here and then fail the
// check with the other's I/O error; one they read as two different code
// pages (cp874: windows-874 for one, IBM-874 for the other) would have the
// schema and the rules check different texts. Invoices, SEPA files, schemas
// and stylesheets are written in UTF-8; the others are what older bank
// schemas and hand-made files still use. UTF-7, EBCDIC and the many other
// encodings that can spell "<!DOCTYPE" in other bytes are refused.
constexpr EightBitEncoding kEightBitEncodings[] = {
    {"UTF-8", "UTF-8 UTF8"},
    {"US-ASCII", "US-ASCII ASCII US ISO646-US ANSI_X3.4-1968 ANSI_X3.4-1986 ASCII7 CP367 IBM367 CSASCII ISO-IR-6"},
    {"ISO-8859-1", "ISO-8859-1 ISO8859-1 ISO_8859-1 ISO8859_1 ISO_8859_1 LATIN1 L1 CP819 IBM819 IBM-819 ISO-IR-100 "
                   "CSISOLATIN1"},
    {"ISO-8859-2", "ISO-8859-2 ISO8859-2 ISO_8859-2 ISO8859_2 LATIN2 L2 CP912 IBM912 IBM-912 ISO-IR-101 CSISOLATIN2"},
    {"ISO-8859-3", "ISO-8859-3 ISO8859-3 ISO_8859-3 ISO8859_3 LATIN3 L3 CP913 IBM913 IBM-913 ISO-IR-109 CSISOLATIN3"},
    {"ISO-8859-4", "ISO-8859-4 ISO8859-4 ISO_8859-4 ISO8859_4 LATIN4 L4 CP914 IBM914 IBM-914 ISO-IR-110 CSISOLATIN4"},
    {"ISO-8859-5", "ISO-8859-5 ISO8859-5 ISO_8859-5 ISO8859_5 CYRILLIC CP915 IBM915 IBM-915 ISO-IR-144 "
                   "CSISOLATINCYRILLIC"},
    {"ISO-8859-6", "ISO-8859-6 ISO8859-6 ISO_8859-6 ISO8859_6 ARABIC ASMO-708 ECMA-114 CP1089 IBM1089 IBM-1089 "
                   "ISO-IR-127 CSISOLATINARABIC"},
    {"ISO-8859-7", "ISO-8859-7 ISO8859-7 ISO_8859-7 ISO8859_7 GREEK GREEK8 ECMA-118 ELOT_928 SUN_EU_GREEK CP813 IBM813 "
                   "ISO-IR-126 CSISOLATINGREEK"},
    {"ISO-8859-8", "ISO-8859-8 ISO8859-8 ISO_8859-8 ISO8859_8 HEBREW CP916 IBM916 ISO-IR-138 CSISOLATINHEBREW"},
    {"ISO-8859-9", "ISO-8859-9 ISO8859-9 ISO_8859-9 ISO8859_9 LATIN5 L5 CP920 IBM920 IBM-920 ISO-IR-148 CSISOLATIN5"},
    {"ISO-8859-11", "ISO-8859-11 ISO8859_11 X-ISO-8859-11"},
    {"ISO-8859-13", "ISO-8859-13 ISO8859-13 ISO_8859-13 ISO8859_13 CP921 IBM921 IBM-921"},
    {"ISO-8859-15", "ISO-8859-15 ISO8859-15 ISO_8859-15 ISO8859_15 ISO8859_15_FDIS LATIN-9 LATIN9 LATIN0 L9 CP923 "
                    "IBM923 IBM-923 CSISOLATIN9 CSISOLATIN0"},
    {"ISO-8859-16", "ISO-8859-16 ISO_8859-16 LATIN10 L10 ISO-IR-226"},
    {"windows-874", "WINDOWS-874 X-WINDOWS-874 MS-874 MS874"},
    {"windows-1250", "WINDOWS-1250 CP1250"},
    {"windows-1251", "WINDOWS-1251 CP1251 CP5347 ANSI-1251"},
    {"windows-1252", "WINDOWS-1252 CP1252"},
    {"windows-1253", "WINDOWS-1253 CP1253"},
    {"windows-1254", "WINDOWS-1254 CP1254"},
    {"windows-1255", "WINDOWS-1255 CP1255"},
    {"windows-1256", "WINDOWS-1256 CP1256"},
    {"windows-1257", "WINDOWS-1257 CP1257"},
    {"windows-1258", "WINDOWS-1258 CP1258"},
};

// Whether `name` is one of the blank-separated `names`, in any letter case.
bool is_one_of(std::string_view name, std::string_view names) {
  while (!names.empty()) {
    const std::size_t blank = names.find(' ');
    if (same_ascii_letters(name, names.substr(0, blank))) return true;
    names = blank == std::string_view::npos ? std::string_view() : names.substr(blank + 1);
  }
  return false;
}

bool is_eight_bit_name(std::string_view name) {
  return std::any_of(std::begin(kEightBitEncodings), std::end(kEightBitEncodings),
                     [&](const EightBitEncoding& encoding) { return is_one_of(name, encoding.names); });
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter open_converter(const char* to, const char* from) {
  iconv_t opened = iconv_open(to, from);
  if (opened == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return Converter(opened);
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
         "\u201C geschrieben und wird nicht geprüft; zulässig sind UTF-8, UTF-16, UTF-32BE, US-ASCII, ISO-8859-1 bis "
         "ISO-8859-9, ISO-8859-11, ISO-8859-13, ISO-8859-15, ISO-8859-16, windows-874 und windows-1250 bis "
         "windows-1258.";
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
  using namespace std::string_view_literals;
  std::string decoded;
  std::string_view start = bytes;
  // The names both tools read a document of the family under; empty for
  // the eight-bit family, which takes the list above. xmllint reads UTF-32
  // only big-endian without byte order mark, Saxon only when it is named.
  std::string_view names;
  bool name_required = false;
  auto refused_as = [&](const char* encoding, std::string_view fallback) {
    auto declared = declared_encodings(decoded_start(bytes, encoding));
    return encoding_refusal(kind, declared.empty() ? fallback : std::string_view(declared.front()));
  };
  switch (family_of(bytes)) {
    case Family::eight_bit:
      break;
    case Family::utf16le:
      start = decoded = decoded_start(bytes, "UTF-16LE");
      names = "UTF-16 UTF-16LE";
      break;
    case Family::utf16be:
      start = decoded = decoded_start(bytes, "UTF-16BE");
      names = "UTF-16 UTF-16BE";
      break;
    case Family::utf32le:
      return refused_as("UTF-32LE", "UTF-32LE");
    case Family::utf32be:
      if (bytes.substr(0, 4) == "\x00\x00\xFE\xFF"sv) return refused_as("UTF-32BE", "UTF-32");
      start = decoded = decoded_start(bytes, "UTF-32BE");
      names = "UTF-32BE";
      name_required = true;
      break;
    case Family::ebcdic:
      // Refused whatever it declares; the declaration only names it.
      return refused_as("IBM037", "EBCDIC");
    case Family::ucs4_unusual:
      return encoding_refusal(kind, "UCS-4");
  }
  const auto declared = declared_encodings(start);
  if (name_required && declared.empty()) return encoding_refusal(kind, "UTF-32");
  for (const auto& name : declared) {
    const bool read = names.empty() ? is_eight_bit_name(name) : is_one_of(name, names);
    if (!read) return encoding_refusal(kind, name);
  }
  if (has_doctype(bytes)) return doctype_refusal(kind);
  return std::nullopt;
}

std::span<const EightBitEncoding> eight_bit_encodings() { return kEightBitEncodings; }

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

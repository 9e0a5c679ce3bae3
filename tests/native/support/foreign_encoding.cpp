/*
 * Builds XML test input in encodings other than UTF-8, along with the German message expected when
 * such a file is refused. declared_in() puts an XML declaration before a document and leaves the
 * conversion to encoded(), which wraps iconv.
 */
#include "support/foreign_encoding.hpp"

#include <iconv.h>

#include <memory>
#include <stdexcept>

namespace lasuro::testing {

std::string encoded(std::string_view utf8, const char* encoding) {
  iconv_t opened = iconv_open(encoding, "UTF-8");
  if (opened == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv_open ") + encoding);
  std::unique_ptr<void, int (*)(iconv_t)> cd(opened, iconv_close);
  // Room for eight output bytes per input byte, plus 16 so that even empty input can take a byte
  // order mark or closing sequence. A two-byte "é" gets 32 bytes; the unused tail is cut off
  // below.
  std::string out(utf8.size() * 8 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  // The final call without input writes what a stateful encoding (UTF-7) still holds.
  if (iconv(opened, &in, &in_left, &next, &out_left) == static_cast<std::size_t>(-1) ||
      iconv(opened, nullptr, nullptr, &next, &out_left) == static_cast<std::size_t>(-1)) {
    throw std::runtime_error(std::string("iconv to ") + encoding);
  }
  out.resize(out.size() - out_left);
  return out;
}

std::string parameter_entity_doctype(const std::string& root, const std::string& file) {
  return "<!DOCTYPE " + root + " [<!ENTITY % datei SYSTEM \"file://" + file + "\"> %datei;]>";
}

std::string declared_in(const char* encoding, const std::string& document) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n";
  if (std::string_view(encoding) == "UTF-7") return declaration + encoded(document, encoding);
  return encoded(declaration + document, encoding);
}

std::string encoding_refusal(const std::string& kind, const std::string& name) {
  return kind + "-Datei ist in der Zeichenkodierung \u201E" + name +
         "\u201C geschrieben und wird nicht geprüft; zulässig sind UTF-8, UTF-16, UTF-32BE, US-ASCII, ISO-8859-1 bis "
         "ISO-8859-9, ISO-8859-11, ISO-8859-13, ISO-8859-15, ISO-8859-16, windows-874 und windows-1250 bis "
         "windows-1258.";
}

}  // namespace lasuro::testing

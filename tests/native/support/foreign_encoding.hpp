#pragma once

#include <string>
#include <string_view>

namespace lasuro::testing {

// `utf8` converted to `encoding` by the system's converter; throws when the
// converter does not know the encoding or cannot write a character in it.
std::string encoded(std::string_view utf8, const char* encoding);

// A DOCTYPE for `root` whose external parameter entity names `file` and is
// used at once: a parser that loads it reports the file's first line.
std::string parameter_entity_doctype(const std::string& root, const std::string& file);

// `document` (without an XML declaration) as a parser reads it in
// `encoding`: for UTF-7 behind an ASCII declaration naming it, the rest in
// UTF-7; for any other, declaration and document converted alike (IBM037,
// an EBCDIC, is recognised by its first bytes).
std::string declared_in(const char* encoding, const std::string& document);

// The refusal of a file of `kind` ("XML", "XSD") written in the encoding `name`.
std::string encoding_refusal(const std::string& kind, const std::string& name);

}  // namespace lasuro::testing

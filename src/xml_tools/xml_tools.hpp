#pragma once

// The XML tools (xmllint, Saxon-HE) as this application runs them. An XML
// document can name other resources: a DOCTYPE with external entities or an
// external DTD, an xs:import by URL, a path typed as a URL. None of them is
// ever fetched or read: the documents the application makes never carry a
// DOCTYPE, so one is refused before any tool runs, in whatever encoding it is
// written, and so is a document in an encoding whose bytes the check cannot
// read. xmllint itself reads a local file that an entity names whatever its
// options (--nonet only keeps it off the network), so for xmllint this check
// is the guard; Saxon's parser is also told to load no DTD and no external
// entity, which covers what the check does not see: the files a schema or
// stylesheet chosen by the caller includes.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "external_command/external_command.hpp"
#include "lib/result.hpp"

namespace lasuro::xml_tools {

// True when the text begins like a URL ("http://…", "file:…", "ftp:…": a
// scheme and a colon) instead of a file path. Such a path is refused, not
// handed to a tool that would fetch it.
bool looks_like_url(std::string_view path);

// True when the document carries a DOCTYPE declaration. The bytes are looked
// at with NUL bytes left out, so a document in UTF-16 or UTF-32 is caught too.
bool has_doctype(std::string_view xml);

// Why the file must not reach a tool, as one German sentence about the
// file's kind ("XML", "XSD", "Schematron/XSLT"): "<kind>-Pfad ist keine
// lokale Datei." for a URL, a folder or a device, else what
// refusal_of_document says of its content; nothing when it may. A missing
// file is left to the caller's own check and the tool's report.
std::optional<std::string> refusal_of_file(std::string_view kind, const std::string& path);

// Why the document must not reach a tool: "<kind>-Datei ist in der
// Zeichenkodierung „<name>“ geschrieben und wird nicht geprüft; …" when it
// is, or declares, an encoding or a name for one that not both tools on the
// road read: UTF-8 and the single-byte encodings of eight_bit_encodings
// under the names listed there, UTF-16 (declared UTF-16, or UTF-16LE or
// UTF-16BE as its bytes are), UTF-32 big-endian without byte order mark
// declared UTF-32BE (a DOCTYPE written in UTF-7 or EBCDIC has other bytes
// than the ones has_doctype looks for, and xmllint reads the files its
// entities name, --nonet or not); "<kind>-Datei enthält eine
// DOCTYPE-Deklaration und wird nicht geprüft." for a DOCTYPE; nothing when it
// may.
std::optional<std::string> refusal_of_document(std::string_view kind, std::string_view bytes);

// An encoding in which every character of markup is its ASCII byte, and the
// names, separated by blanks, under which both xmllint and Saxon-HE read it
// (in any letter case). `encoding` is a name the system's converter knows.
struct EightBitEncoding {
  std::string_view encoding;
  std::string_view names;
};
std::span<const EightBitEncoding> eight_bit_encodings();

// xmllint checking `xml` against `schema`, never loading anything over the
// network and substituting no entities.
external_command::Command xmllint_schema_check(const std::string& schema, const std::string& xml);

// Saxon-HE applying the stylesheet to the document; its XML parser loads no
// DTD and no external entity, neither for the document nor the stylesheet.
external_command::Command saxon_transform(const std::string& xml, const std::string& xsl);

inline constexpr const char* kSaxonJar = "/usr/share/java/Saxon-HE.jar";

}  // namespace lasuro::xml_tools

/*
 * Turns HTML into a PDF that is either saved at a target or handed back as bytes. Saving checks
 * the target's extension first, so a wrong name is refused before a folder is made or the
 * converter runs; the preview takes no target and leaves no file behind.
 */
#include "html_pdf/html_pdf.hpp"

#include "external_command/external_command.hpp"
#include "html_pdf/conversion.hpp"
#include "html_pdf/export_target.hpp"

namespace lasuro::html_pdf {
namespace {

constexpr const char* kNotPdfTargetText = "Das Ausgabeziel muss eine PDF-Datei sein.";
constexpr ConversionTexts kPreviewTexts{"Temporärer Vorschau-Ordner konnte nicht erstellt werden: ",
                                        "Vorschauvorlage konnte nicht geschrieben werden: ",
                                        "PDF-Vorschau konnte nicht erzeugt werden:\n"};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Works on the text alone and never asks the disk. "/a/b.PDF/" loses its last slash, the name is
// "b.PDF" and the extension "PDF", which passes only with ignore_case.
bool has_pdf_extension(std::string_view path, bool ignore_case) {
  // The file system would see the path cut off at a NUL byte, with whatever
  // extension stands before it.
  if (path.find('\0') != std::string_view::npos) return false;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return false;
  auto dot = name.rfind('.');
  // A dot at index 0 marks a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  if (extension.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = ignore_case ? ascii_lower(extension[i]) : extension[i];
    if (c != "pdf"[i]) return false;
  }
  return true;
}

Result<std::string> export_html_pdf(const std::string& html, const std::string& output_pdf, const AppHandle& app) {
  if (!has_pdf_extension(output_pdf, true)) return fail(kNotPdfTargetText);
  return export_to_chosen_target(html, output_pdf, app, "kovarin-html-pdf", "dokument.html");
}

Result<std::vector<std::uint8_t>> preview_html_pdf(const std::string& html) {
  auto converted = convert_html(html, "kovarin-html-pdf-preview", "vorschau.html", kPreviewTexts);
  if (!converted) return fail(converted.error());
  // The bytes must be in memory before the return, because the folder with the PDF goes when
  // converted does.
  auto bytes = external_command::read_file(converted->pdf);
  if (!bytes) return fail("PDF-Vorschau konnte nicht gelesen werden: " + bytes.error());
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace lasuro::html_pdf

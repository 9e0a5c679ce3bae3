#include "html_pdf/html_pdf.hpp"

#include <filesystem>
#include <system_error>

#include "external_command/external_command.hpp"

namespace lasuro::html_pdf {
namespace {

namespace fs = std::filesystem;
using external_command::TempDir;

constexpr const char* kNotPdfTargetText = "Das Ausgabeziel muss eine PDF-Datei sein.";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool has_pdf_extension(std::string_view path, bool ignore_case) {
  // The file system would see the path cut off at a NUL byte, with whatever
  // extension stands before it.
  if (path.find('\0') != std::string_view::npos) return false;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return false;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  if (extension.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = ignore_case ? ascii_lower(extension[i]) : extension[i];
    if (c != "pdf"[i]) return false;
  }
  return true;
}

Result<std::string> write_html_as_pdf(const std::string& html, const std::string& output_pdf,
                                      std::string_view temp_prefix, std::string_view html_name) {
  fs::path parent = fs::path(output_pdf).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail("Zielordner konnte nicht vorbereitet werden: " + ec.message());
  }

  auto folder = TempDir::create(temp_prefix);
  if (!folder) return fail("Temporärer PDF-Ordner konnte nicht erstellt werden: " + folder.error());
  auto html_file = folder->write_file(html_name, html);
  if (!html_file) return fail("Druckvorlage konnte nicht geschrieben werden: " + html_file.error());

  auto command = external_command::weasyprint_command();
  command.args = {html_file->string(), external_command::path_argument(output_pdf)};
  auto outcome = external_command::run(command);
  if (!outcome) return fail("WeasyPrint konnte nicht gestartet werden: " + outcome.error());

  std::error_code ec;
  // Whatever the converter may have written at the target on failure stays
  // there: the user's path is never deleted by us.
  if (outcome->succeeded() && fs::exists(output_pdf, ec)) return output_pdf;
  return fail("PDF-Erzeugung fehlgeschlagen:\n" + external_command::conversion_details(*outcome));
}

Result<std::string> export_html_pdf(const std::string& html, const std::string& output_pdf) {
  if (!has_pdf_extension(output_pdf, true)) return fail(kNotPdfTargetText);
  return write_html_as_pdf(html, output_pdf, "kovarin-html-pdf", "dokument.html");
}

Result<std::vector<std::uint8_t>> preview_html_pdf(const std::string& html) {
  auto folder = TempDir::create("kovarin-html-pdf-preview");
  if (!folder) return fail("Temporärer Vorschau-Ordner konnte nicht erstellt werden: " + folder.error());
  auto html_file = folder->write_file("vorschau.html", html);
  if (!html_file) return fail("Vorschauvorlage konnte nicht geschrieben werden: " + html_file.error());
  fs::path pdf_file = folder->path() / "vorschau.pdf";

  auto command = external_command::weasyprint_command();
  command.args = {html_file->string(), pdf_file.string()};
  auto outcome = external_command::run(command);
  if (!outcome) return fail("WeasyPrint konnte nicht gestartet werden: " + outcome.error());

  std::error_code ec;
  if (!outcome->succeeded() || !fs::exists(pdf_file, ec)) {
    return fail("PDF-Vorschau konnte nicht erzeugt werden:\n" + external_command::conversion_details(*outcome));
  }
  auto bytes = external_command::read_file(pdf_file);
  if (!bytes) return fail("PDF-Vorschau konnte nicht gelesen werden: " + bytes.error());
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace lasuro::html_pdf

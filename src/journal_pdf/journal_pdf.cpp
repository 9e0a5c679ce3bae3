#include "journal_pdf/journal_pdf.hpp"

#include <filesystem>
#include <system_error>

#include "backup/restart_flag.hpp"
#include "external_command/external_command.hpp"
#include "html_pdf/html_pdf.hpp"

namespace lasuro::journal_pdf {

namespace fs = std::filesystem;

Result<std::string> export_journal_pdf(const std::string& html, const std::string& output_pdf) {
  if (backup::restart_required()) return fail(backup::kRestartRequiredText);
  // Only the lower-case extension passes here, unlike the document export.
  if (!html_pdf::has_pdf_extension(output_pdf, false)) return fail("Das Ausgabeziel muss eine PDF-Datei sein.");

  fs::path parent = fs::path(output_pdf).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail("Zielordner konnte nicht vorbereitet werden: " + ec.message());
  }

  auto folder = external_command::TempDir::create("kovarin-journal-pdf");
  if (!folder) return fail("Temporärer PDF-Ordner konnte nicht erstellt werden: " + folder.error());
  auto html_file = folder->write_file("rechnungsausgangsbuch.html", html);
  if (!html_file) return fail("Druckvorlage konnte nicht geschrieben werden: " + html_file.error());

  auto command = external_command::weasyprint_command();
  command.args = {html_file->string(), external_command::path_argument(output_pdf)};
  auto outcome = external_command::run(command);
  if (!outcome) return fail("WeasyPrint konnte nicht gestartet werden: " + outcome.error());

  std::error_code ec;
  if (outcome->succeeded() && fs::exists(output_pdf, ec)) return output_pdf;
  return fail("PDF-Erzeugung fehlgeschlagen:\n" + external_command::conversion_details(*outcome));
}

}  // namespace lasuro::journal_pdf

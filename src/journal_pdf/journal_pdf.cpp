#include "journal_pdf/journal_pdf.hpp"

#include "html_pdf/export_target.hpp"
#include "html_pdf/html_pdf.hpp"

namespace lasuro::journal_pdf {

Result<std::string> export_journal_pdf(const std::string& html, const std::string& output_pdf, const AppHandle& app) {
  // Only the lower-case extension passes here, unlike the document export.
  if (!html_pdf::has_pdf_extension(output_pdf, false)) return fail("Das Ausgabeziel muss eine PDF-Datei sein.");
  return html_pdf::export_to_chosen_target(html, output_pdf, app, "kovarin-journal-pdf", "rechnungsausgangsbuch.html");
}

}  // namespace lasuro::journal_pdf

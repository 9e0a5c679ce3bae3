/*
 * Carries one HTML text through the converter and leaves at the first step that fails. The folder
 * is a local object, so an early return also removes the HTML and whatever PDF was begun. On
 * success the folder moves into the answer together with the path.
 */
#include "html_pdf/conversion.hpp"

#include <system_error>

namespace lasuro::html_pdf {

Result<ConvertedPdf> convert_html(const std::string& html, std::string_view temp_prefix, std::string_view html_name,
                                  const ConversionTexts& texts) {
  auto folder = external_command::TempDir::create(temp_prefix);
  if (!folder) return fail(texts.temp_folder + folder.error());
  auto html_file = folder->write_file(html_name, html);
  if (!html_file) return fail(texts.html_file + html_file.error());
  std::filesystem::path pdf_file = *html_file;
  // "vorschau.html" gives "vorschau.pdf" in the same folder.
  pdf_file.replace_extension(".pdf");

  auto command = external_command::weasyprint_command();
  command.args.push_back(html_file->string());
  command.args.push_back(pdf_file.string());
  auto outcome = external_command::run(command);
  if (!outcome) return fail("WeasyPrint konnte nicht gestartet werden: " + outcome.error());

  std::error_code ec;
  // With ec a missing file answers false instead of throwing.
  if (!outcome->succeeded() || !std::filesystem::is_regular_file(pdf_file, ec)) {
    return fail(texts.failed + external_command::conversion_details(*outcome));
  }
  return ConvertedPdf{std::move(folder.value()), std::move(pdf_file)};
}

}  // namespace lasuro::html_pdf

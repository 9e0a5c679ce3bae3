#include "html_pdf/html_pdf.hpp"

#include "backup/restart_flag.hpp"
#include "lib/not_available.hpp"

namespace lasuro::html_pdf {

Result<std::string> export_html_pdf(const std::string&, const std::string&) {
  if (backup::restart_required()) return fail(backup::kRestartRequiredText);
  return fail(kNotAvailableText);
}

Result<std::vector<std::uint8_t>> preview_html_pdf(const std::string&) {
  if (backup::restart_required()) return fail(backup::kRestartRequiredText);
  return fail(kNotAvailableText);
}

}  // namespace lasuro::html_pdf

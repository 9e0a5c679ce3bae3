#include "journal_pdf/journal_pdf.hpp"

#include "backup/restart_flag.hpp"
#include "lib/not_available.hpp"

namespace lasuro::journal_pdf {

Result<std::string> export_journal_pdf(const std::string&, const std::string&) {
  if (backup::restart_required()) return fail(backup::kRestartRequiredText);
  return fail(kNotAvailableText);
}

}  // namespace lasuro::journal_pdf

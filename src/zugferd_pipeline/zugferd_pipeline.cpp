#include "zugferd_pipeline/zugferd_pipeline.hpp"

#include "lib/not_available.hpp"

namespace lasuro::zugferd_pipeline {

Result<HybridInvoiceResult> create_zugferd_pdfa3(const AppHandle&, const std::string&, const std::string&,
                                                 const std::string&, const std::optional<std::string>&) {
  return fail(kNotAvailableText);
}

Result<ToolStatus> zugferd_tool_status(const AppHandle&) { return fail(kNotAvailableText); }

}  // namespace lasuro::zugferd_pipeline

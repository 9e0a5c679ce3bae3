#pragma once

#include <optional>
#include <string>

#include "lib/json.hpp"

#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace lasuro::zugferd_pipeline {

struct HybridInvoiceResult {
  bool ok = false;
  std::string pdf_path;
  std::string validation_summary;
  std::string renderer_summary;
};
LASURO_JSON_RECORD(HybridInvoiceResult, ok, pdf_path, validation_summary, renderer_summary)

struct ToolStatus {
  bool weasyprint = false;
  bool verapdf = false;
};
LASURO_JSON_RECORD(ToolStatus, weasyprint, verapdf)

Result<HybridInvoiceResult> create_zugferd_pdfa3(const AppHandle& handle, const std::string& html,
                                                 const std::string& xml, const std::string& output_pdf,
                                                 const std::optional<std::string>& profile);
Result<ToolStatus> zugferd_tool_status(const AppHandle& handle);

}  // namespace lasuro::zugferd_pipeline

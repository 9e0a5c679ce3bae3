#pragma once

#include <filesystem>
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

// The work folder beside the output file: ".kovarin-zugferd" in the output's
// folder, or in "." for a path without one.
std::filesystem::path work_folder_for(const std::string& output_pdf);

// veraPDF's verdict from its text output and exit status; the checked file's
// path is taken out first so that words in it decide nothing.
bool verapdf_passed(const std::string& output, bool exited_ok, const std::string& pdf_path);

// Replaces the renderer's interpreter (/usr/bin/python3 by default). For
// tests only; the application never calls it.
void set_renderer_python(std::string program);

}  // namespace lasuro::zugferd_pipeline

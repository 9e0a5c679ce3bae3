#pragma once

// Where the PDF exports may write: only where the user chose. That is a path
// the save dialog answered in this run, or a path inside the PDF folder set
// in the settings (key pdf_output_folder). A page cannot name any other file,
// so it cannot overwrite what the user never offered.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "html_pdf/conversion.hpp"
#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace lasuro::html_pdf {

// The PDF folder of the settings, resolved; none when it is not set, not an
// absolute path, or the database cannot be read.
std::optional<std::filesystem::path> configured_pdf_folder(const AppHandle& app);

// The file to write when the target is absolute and was chosen in the save
// dialog or lies inside the PDF folder (compared with folders resolved,
// component by component); a link at the name is followed where it may lead
// (see export_target.cpp). Otherwise a German refusal naming the path.
Result<std::filesystem::path> check_export_target(const std::string& output_pdf,
                                                  const std::optional<std::filesystem::path>& pdf_folder);

// What both PDF exports do after their own checks: refuse a target the user
// did not choose, create its missing folders, convert the HTML in a private
// folder and replace the target with the result (lib/core/fs_plugin.hpp's
// replace_file). Answers output_pdf.
Result<std::string> export_to_chosen_target(const std::string& html, const std::string& output_pdf,
                                            const AppHandle& app, std::string_view temp_prefix,
                                            std::string_view html_name);

}  // namespace lasuro::html_pdf

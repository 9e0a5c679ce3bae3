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

// Ok when the target is absolute and was chosen in the save dialog or lies
// inside the PDF folder (compared with folders resolved, component by
// component); otherwise a German refusal naming the path.
Result<Unit> check_export_target(const std::string& output_pdf,
                                 const std::optional<std::filesystem::path>& pdf_folder);

// Puts the bytes at the target without ever opening the target itself: they
// go into a new file beside it, reach the disk, and the new file is renamed
// over the target. A symlink at the target is replaced, never followed, and
// a failure leaves the old target as it was.
Result<Unit> replace_file(const std::filesystem::path& target, std::string_view bytes);

// What both PDF exports do after their own checks: refuse a target the user
// did not choose, create its missing folders, convert the HTML in a private
// folder and replace the target with the result. Answers output_pdf.
Result<std::string> export_to_chosen_target(const std::string& html, const std::string& output_pdf,
                                            const AppHandle& app, std::string_view temp_prefix,
                                            std::string_view html_name);

}  // namespace lasuro::html_pdf

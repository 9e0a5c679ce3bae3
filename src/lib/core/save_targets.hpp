#pragma once

// The files the user named in a save dialog during this run of the
// application. The bridge records every path a save dialog answers; the PDF
// exports write only to such a path or into the configured PDF folder, so a
// page cannot make the host overwrite a file the user never chose.

#include <filesystem>

namespace lasuro::save_targets {

// Records a path a save dialog answered. Relative paths are ignored: a
// dialog always answers absolute ones. Thread-safe.
void remember(const std::filesystem::path& chosen);

// Whether the path names a file recorded by remember. Both sides are compared
// with their folders resolved ("..", symlinks) and their last component kept
// as written, so a link at the chosen name still counts as the chosen name.
bool was_chosen(const std::filesystem::path& path);

// The path with its folder resolved and its last component kept as written;
// empty when the path is relative or cannot be resolved.
std::filesystem::path resolve_folder_of(const std::filesystem::path& path);

}  // namespace lasuro::save_targets

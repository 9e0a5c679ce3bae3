#pragma once

// What a directory entry that is not a regular file is, in the words the
// German messages use: the file saves and the restore name it the same way.

#include <string_view>
#include <sys/types.h>

namespace lasuro::text {

// "eine benannte Pipe (FIFO)", "eine Gerätedatei", … for a mode from stat.
std::string_view file_kind_words(mode_t mode);

}  // namespace lasuro::text

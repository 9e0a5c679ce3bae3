#pragma once

#include <string>

namespace lasuro::sqlite {

// A failure of SQLite or of the file system as the user reads it: a German
// sentence naming the condition first, SQLite's or the system's own words in
// brackets after it. A text with no known condition in it (our own German
// messages) comes back unchanged.
std::string failure_in_german(const std::string& raw);

}  // namespace lasuro::sqlite

#pragma once

namespace lasuro {

// Builds the window, the web view and the command bridge and runs the main
// loop. Answers the process exit code: 0 after the last window closed, and 0
// at once when the program already runs for this user (its window is brought
// to the front instead); start-up failures end the process with 101 and a
// report on standard error.
int run();

}  // namespace lasuro

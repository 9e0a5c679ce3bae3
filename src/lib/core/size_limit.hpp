#pragma once

// A limit on the size of the files the process may write (ulimit -f, as an
// administrator may set it for every program of a user).

namespace lasuro {

// From now on a write beyond the limit fails with EFBIG, as one on a full
// disk fails with ENOSPC, and is answered like it; without this the system
// ends the whole program by SIGXFSZ, the window with it. Programs this
// process starts keep the system's default: the signal is caught, not
// ignored, and a caught signal is reset when a program is started. Call it
// once at start-up.
void fail_writes_beyond_size_limit();

}  // namespace lasuro

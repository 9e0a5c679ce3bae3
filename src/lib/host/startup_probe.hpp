#pragma once

#include <webkit2/webkit2.h>

namespace lasuro::host {

// Bench seam (LASURO_BENCH_STARTUP=1, set only by bench/startup): once the
// set-up or sign-in form can be typed into and a frame was drawn after it, print
// "first-frame" on standard output and end the process with 0.
void install_startup_probe(WebKitWebView* view);

}  // namespace lasuro::host

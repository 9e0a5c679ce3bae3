#pragma once

// How the program's own process reads and writes numbers.

namespace lasuro::text {

// Takes every locale category from the environment (LANG, LC_ALL, LC_*), as
// GTK would, except LC_NUMERIC, which stays "C": the C library's strtod and
// printf follow it, and Debian's SQLite reads the reals of its JSON
// functions (->>, json_extract, json_each) with strtod, so under a German
// locale 153.53 came back as 153. Words, sorting and character classes
// still follow the user's settings. Not thread-safe: call it once at
// start-up, before any thread runs, and before GTK's init (with GTK's own
// setlocale switched off).
void use_host_locale();

}  // namespace lasuro::text

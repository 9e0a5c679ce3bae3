#include "lib/text/process_locale.hpp"

#include <clocale>

namespace lasuro::text {

void use_host_locale() {
  // An environment naming a locale the system lacks fails as a whole and
  // leaves the process in "C", as GTK's own call would.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace lasuro::text

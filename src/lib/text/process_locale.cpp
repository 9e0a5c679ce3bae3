#include "lib/text/process_locale.hpp"

#include <clocale>

namespace lasuro::text {

void use_host_locale() {
  // An environment naming a locale the system lacks leaves the process in
  // "C" for every category, as GTK's own call would.
  if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C");
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace lasuro::text

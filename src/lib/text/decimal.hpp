#pragma once

// Numbers written into messages and stored texts.

#include <string>

namespace lasuro::text {

// Two decimals with a decimal point and no thousands separator whatever
// LC_NUMERIC says: the window's process keeps it at "C" (use_host_locale),
// but a stored text must not depend on who set the locale; printf under a
// German one would write "13,19".
std::string two_decimals(double value);

}  // namespace lasuro::text

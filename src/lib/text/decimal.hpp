#pragma once

// Numbers written into messages and stored texts.

#include <string>

namespace lasuro::text {

// Two decimals with a decimal point and no thousands separator whatever
// LC_NUMERIC says: GTK switches it to the user's locale, under which printf
// would write "13,19".
std::string two_decimals(double value);

}  // namespace lasuro::text

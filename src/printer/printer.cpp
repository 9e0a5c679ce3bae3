#include "printer/printer.hpp"

#include "lib/not_available.hpp"

namespace lasuro::printer {

Result<std::vector<std::string>> list_printers() { return fail(kNotAvailableText); }
Result<std::string> get_printer_options(const std::string&) { return fail(kNotAvailableText); }
Result<std::string> print_html(const std::string&, const std::string&, std::uint32_t, const std::string&,
                               const std::map<std::string, std::string>&) {
  return fail(kNotAvailableText);
}
Result<std::string> print_pdf(const std::string&, const std::string&, std::uint32_t, const std::string&) {
  return fail(kNotAvailableText);
}

}  // namespace lasuro::printer

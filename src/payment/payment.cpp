#include "payment/payment.hpp"

#include "lib/not_available.hpp"

namespace lasuro::payment {

Result<PaymentBookingResult> book_outgoing_invoice_payment(const AppHandle&, const std::string&, double,
                                                           const std::string&, const std::string&,
                                                           const std::string&) {
  return fail(kNotAvailableText);
}

Result<PaymentReversalResult> reverse_payment_allocation(const AppHandle&, const std::string&, std::optional<double>,
                                                         const std::optional<std::string>&, const std::string&) {
  return fail(kNotAvailableText);
}

}  // namespace lasuro::payment

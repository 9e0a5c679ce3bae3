#pragma once

#include <optional>
#include <string>

#include "lib/json.hpp"

#include "lib/app_handle.hpp"
#include "lib/result.hpp"
#include "lib/sqlite/connection.hpp"

namespace lasuro::payment {

struct PaymentBookingResult {
  std::string paymentId;
  double paidAmount = 0;
  double openAmount = 0;
  std::string status;
};
LASURO_JSON_RECORD(PaymentBookingResult, paymentId, paidAmount, openAmount, status)

struct PaymentReversalResult {
  std::string reversalId;
  std::string allocationId;
  double reversedAmount = 0;
  double remainingAfter = 0;
  std::optional<bool> transactionReconciled;
};

template <class Json>
void to_json(Json& j, const PaymentReversalResult& r) {
  j = Json{{"reversalId", r.reversalId},
           {"allocationId", r.allocationId},
           {"reversedAmount", r.reversedAmount},
           {"remainingAfter", r.remainingAfter},
           {"transactionReconciled", r.transactionReconciled ? Json(*r.transactionReconciled) : Json(nullptr)}};
}

// true when sqlite_master holds a table (not a view or index) of exactly that
// name; a failed query is the database's text.
Result<bool> table_exists(const sqlite::Connection& connection, const std::string& table);

// Records a customer's payment on an outgoing invoice: payment row, its
// "manual-payment-" allocation, the 'paid' status once nothing remains open
// and an audit entry, all in one transaction taken with the write lock.
Result<PaymentBookingResult> book_outgoing_invoice_payment(const AppHandle& handle, const std::string& invoice_id,
                                                           double amount, const std::string& payment_date,
                                                           const std::string& reference,
                                                           const std::string& payment_id);
// Takes back all (amount nullopt) or part of an allocation with a reversal
// row and brings the reconciled mark of its finance transaction up to date.
Result<PaymentReversalResult> reverse_payment_allocation(const AppHandle& handle, const std::string& allocation_id,
                                                         std::optional<double> amount,
                                                         const std::optional<std::string>& reason,
                                                         const std::string& reversal_id);

}  // namespace lasuro::payment

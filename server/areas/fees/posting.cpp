#include "areas/fees/posting.hpp"

#include "areas/ledger.hpp"

namespace corvalen::server::fees {

std::expected<Posted, PostRefusal> postPayment(db::Connection& conn, std::int64_t schoolId, const PaymentIn& p) {
  // A waiver is income given up, not money in the bank.
  const std::int64_t account =
      p.method == "Fee Waiver" ? ledger::accountByCode(conn, schoolId, ledger::chart::feeIncome) : 0;
  auto posted = ledger::postPayment(conn, {.schoolId = schoolId,
                                           .studentId = p.studentId,
                                           .amount = p.cents,
                                           .method = p.method,
                                           .reference = p.reference,
                                           .accountId = account,
                                           .date = p.date,
                                           .term = p.term,
                                           .year = p.year,
                                           .source = p.source,
                                           .staffId = p.staffId});
  if (!posted) {
    const auto& r = posted.error();
    return std::unexpected(PostRefusal{r.field.empty() ? r.message : r.field + " " + r.message, r.status == 409});
  }
  return Posted{posted->id, posted->receiptNumber};
}

}  // namespace corvalen::server::fees

#include "areas/fees/posting.hpp"

namespace corvalen::server::fees {

// Forwards to the payments book's posting routine.
Result<Posted> postPayment(db::Connection&, std::int64_t, const PaymentIn&) {
  return fail("the payments book is not available on this server yet");
}

}  // namespace corvalen::server::fees

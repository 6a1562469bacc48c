// M-Pesa collections as the server keeps them: transactions, reconciliation,
// the paybill, the Daraja settings and the request for an STK push.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

struct MpesaTransaction {
  std::uint64_t id = 0;
  std::uint64_t student_id = 0;  // 0 while no student is matched
  std::string student_name;
  std::string admission_number;
  double amount = 0;
  std::string reference;  // the account reference the payer entered or the push carried
  std::string payment_method;
  std::string mpesa_ref;  // the M-Pesa receipt code
  std::string transaction_date;
  std::string status;  // "pending", "completed", "cancelled", "failed", "unreconciled", ...
  std::string result_desc;  // Daraja's words for a failed or cancelled push
  bool reconciled = false;

  static constexpr std::array omit_empty{"student_name", "admission_number", "result_desc"};
};
BOOST_DESCRIBE_STRUCT(MpesaTransaction, (),
                      (id, student_id, student_name, admission_number, amount, reference, payment_method, mpesa_ref,
                       transaction_date, status, result_desc, reconciled))

struct MpesaTransactionCounts {
  std::int64_t pending = 0;
  std::int64_t completed = 0;
  std::int64_t unreconciled = 0;
  std::int64_t total = 0;
};
BOOST_DESCRIBE_STRUCT(MpesaTransactionCounts, (), (pending, completed, unreconciled, total))

struct MpesaTransactionListResponse {
  std::vector<MpesaTransaction> transactions;
  MpesaTransactionCounts counts;
};
BOOST_DESCRIBE_STRUCT(MpesaTransactionListResponse, (), (transactions, counts))

struct MpesaSTKPushRequest {
  std::uint64_t student_id = 0;
  std::string phone;  // as typed; the server normalises it
  double amount = 0;
  std::string reference;

  static constexpr std::array omit_empty{"reference"};
};
BOOST_DESCRIBE_STRUCT(MpesaSTKPushRequest, (), (student_id, phone, amount, reference))

struct MpesaSTKPushResponse {
  std::string checkout_request_id;
  std::uint64_t student_id = 0;
  std::string phone;
  double amount = 0;
  std::string status;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(MpesaSTKPushResponse, (), (checkout_request_id, student_id, phone, amount, status, message))

// `student_id` names the student for a transaction that arrived without one;
// left out otherwise.
struct MpesaReconcileRequest {
  std::string mpesa_ref;
  double amount = 0;
  std::uint64_t student_id = 0;

  static constexpr std::array omit_empty{"student_id"};
};
BOOST_DESCRIBE_STRUCT(MpesaReconcileRequest, (), (mpesa_ref, amount, student_id))

struct MpesaReconciliationStatus {
  std::int64_t total = 0;
  std::int64_t reconciled = 0;
  std::int64_t unreconciled = 0;
  double total_amount = 0;
  double pending_amount = 0;
};
BOOST_DESCRIBE_STRUCT(MpesaReconciliationStatus, (), (total, reconciled, unreconciled, total_amount, pending_amount))

struct PaybillSettings {
  std::string paybill_number;
  std::string account_number;
};
BOOST_DESCRIBE_STRUCT(PaybillSettings, (), (paybill_number, account_number))

// Credentials arrive masked; a masked or empty value sent back keeps the stored one.
struct DarajaConfig {
  std::string consumer_key;
  std::string consumer_secret;
  std::string pass_key;
  std::string short_code;
  std::string environment;
  bool test_mode = false;
  bool configured = false;
};
BOOST_DESCRIBE_STRUCT(DarajaConfig, (),
                      (consumer_key, consumer_secret, pass_key, short_code, environment, test_mode, configured))

struct DarajaConfigUpdate {
  std::string consumer_key;
  std::string consumer_secret;
  std::string pass_key;
  std::string short_code;
  std::string environment;
  bool test_mode = false;
};
BOOST_DESCRIBE_STRUCT(DarajaConfigUpdate, (), (consumer_key, consumer_secret, pass_key, short_code, environment, test_mode))

// "status" only when not empty and not "all".
Result<MpesaTransactionListResponse> ListMpesaTransactions(const Client& client, std::string_view status);
Result<MpesaSTKPushResponse> MpesaSTKPush(const Client& client, const MpesaSTKPushRequest& request);
Result<MpesaReconciliationStatus> GetMpesaReconciliationStatus(const Client& client);
Result<MpesaTransaction> ReconcileMpesaTransaction(const Client& client, std::uint64_t id,
                                                   const MpesaReconcileRequest& request);
Result<PaybillSettings> GetPaybillSettings(const Client& client);
Result<DarajaConfig> GetDarajaConfig(const Client& client);
Result<DarajaConfig> UpdateDarajaConfig(const Client& client, const DarajaConfigUpdate& update);

}  // namespace corvalen::api

/*
 * Turns recipients into rows of sms_messages. Each phone is normalised and checked: a bad number
 * is stored as failed at once, and a good one is stored as queued for the background sender.
 * queueCampaign writes the campaign header, keeps one message per normalised number and then wakes
 * the senders. insertMessage is also used by the sender when it drains the outbox.
 */
#include "areas/sms/sms_queue.hpp"

#include <cctype>
#include <set>

#include "areas/sms/sms_config.hpp"
#include "areas/sms/sms_sender.hpp"
#include "modem/modem.hpp"

namespace corvalen::server::sms {

std::string dialable(std::string_view phone) {
  std::string number = modem::NormaliseKenyanNumber(phone);
  // The length counts the '+', so 10 to 16 characters means 9 to 15 digits; for example, a '+' and
  // 12 digits is 13 characters and passes.
  if (number.size() < 10 || number.size() > 16 || number.front() != '+') return {};
  for (std::size_t i = 1; i < number.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(number[i]))) return {};
  return number;
}

std::int64_t insertMessage(db::Connection& conn, std::int64_t schoolId, std::optional<std::int64_t> campaignId,
                           const Recipient& r, std::int64_t outboxId) {
  std::string number = dialable(r.phone);
  const bool bad = number.empty();
  db::Value campaign = campaignId ? db::Value{*campaignId} : db::Value{};
  conn.run(
      "INSERT INTO sms_messages (school_id, campaign_id, student_id, phone, body, state, reason, outbox_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {schoolId, campaign, r.studentId, bad ? r.phone : number, r.message, std::string(bad ? "failed" : "queued"),
       std::string(bad ? (r.phone.empty() ? "no phone number" : "not a valid phone number") : ""), outboxId});
  return conn.lastInsertId();
}

Queued queueCampaign(db::Connection& conn, std::int64_t schoolId, const CampaignHead& head,
                     const std::vector<Recipient>& recipients) {
  SchoolConfig config = loadConfig(conn, schoolId);
  // The provider is recorded as it stands when the campaign is queued.
  conn.run("INSERT INTO sms_campaigns (school_id, segment, tone, template, provider, created_by) VALUES (?, ?, ?, ?, ?, ?)",
           {schoolId, head.segment, head.tone, head.text, config.provider, head.staffId});
  Queued result;
  result.campaignId = conn.lastInsertId();
  std::set<std::string> numbers;
  for (const Recipient& r : recipients) {
    std::string number = dialable(r.phone);
    // Only dialable numbers are de-duplicated, so each undialable recipient still gets its own
    // failed row.
    if (!number.empty() && !numbers.insert(number).second) continue;  // this number already has its text
    insertMessage(conn, schoolId, result.campaignId, r, 0);
    ++(number.empty() ? result.failed : result.queued);
  }
  // Rows written inside a caller's uncommitted transaction are not yet visible to the sender; a
  // later idle poll picks them up.
  wakeSenders();
  return result;
}

}  // namespace corvalen::server::sms

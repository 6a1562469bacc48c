// The SMS centre: the overview, the provider settings, campaigns queued for
// the background sender, delivery reports from the gateways, a campaign's
// messages, retrying its failures, and the modem's message-by-message road.
#include <sodium.h>

#include <boost/json.hpp>
#include <cmath>
#include <fmt/format.h>

#include "areas/areas.hpp"
#include "areas/school_helpers.hpp"
#include "areas/sms/recipient_groups.hpp"
#include "areas/sms/sms_sender.hpp"
#include "envelope.hpp"
#include "resource.hpp"
#include "seed.hpp"
#include "server.hpp"

namespace corvalen::server {
namespace json = boost::json;

// Declared in area_list.cpp; external so that the list can name it.
extern const std::vector<std::string> kSmsMigrations;
const std::vector<std::string> kSmsMigrations = {
    R"sql(
CREATE TABLE sms_config (
  school_id INTEGER PRIMARY KEY REFERENCES schools(id) ON DELETE CASCADE,
  provider TEXT NOT NULL DEFAULT 'log_only',
  username TEXT NOT NULL DEFAULT '',
  sender_id TEXT NOT NULL DEFAULT '',
  api_key_sealed TEXT NOT NULL DEFAULT '',
  modem_port TEXT NOT NULL DEFAULT '',
  modem_baud INTEGER NOT NULL DEFAULT 9600,
  africastalking_url TEXT NOT NULL DEFAULT 'https://api.africastalking.com',
  twilio_url TEXT NOT NULL DEFAULT 'https://api.twilio.com',
  callback_url TEXT NOT NULL DEFAULT '',
  callback_secret TEXT NOT NULL DEFAULT '',
  price_cents INTEGER NOT NULL DEFAULT 150,
  critical_cents INTEGER NOT NULL DEFAULT 2000000
);
CREATE TABLE sms_campaigns (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  segment TEXT NOT NULL,
  tone TEXT NOT NULL DEFAULT '',
  template TEXT NOT NULL,
  provider TEXT NOT NULL,
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  finished INTEGER NOT NULL DEFAULT 0  -- every message has left the queue (and failures were told)
);
CREATE INDEX sms_campaigns_school ON sms_campaigns(school_id, id);
CREATE TABLE sms_messages (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  campaign_id INTEGER REFERENCES sms_campaigns(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL DEFAULT 0,
  phone TEXT NOT NULL,
  body TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'queued',
  provider TEXT NOT NULL DEFAULT '',
  gateway_id TEXT NOT NULL DEFAULT '',
  cost_cents INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_ms INTEGER NOT NULL DEFAULT 0,
  outbox_id INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX sms_messages_campaign ON sms_messages(campaign_id);
CREATE INDEX sms_messages_due ON sms_messages(state, next_attempt_ms);
CREATE INDEX sms_messages_gateway ON sms_messages(school_id, gateway_id);
)sql",
    // A report may arrive before the sender has recorded the gateway's id.
    R"sql(
CREATE TABLE sms_early_reports (
  school_id INTEGER NOT NULL,
  gateway_id TEXT NOT NULL,
  state TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  PRIMARY KEY (school_id, gateway_id)
);
)sql",
};

namespace {

using sms::Sender;

// Money is held in integer cents everywhere and becomes a shilling amount (a double) only for JSON
// replies.
double kes(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// A prefix test only: `rfind` from position 0 checks the start without searching the rest of the
// string.
bool isWebAddress(std::string_view url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// The address the server itself listens on, or an empty string when no options are present.
std::string listeningUrl(const Services& services) {
  return services.options ? fmt::format("http://{}:{}", services.options->host, services.options->port) : "";
}

// The API key is never echoed. A stored key shows as the mask, which `updateConfig` recognises as
// "keep the sealed value"; no key shows as an empty string.
json::object configJson(const sms::SchoolConfig& c, std::int64_t schoolId, const Call& call, const Sender& sender) {
  json::object o{{"provider", c.provider},
                 {"username", c.username},
                 {"sender_id", c.senderId},
                 {"api_key", c.sealedKey.empty() ? "" : sms::kMaskedKey},
                 {"modem_port", c.modemPort},
                 {"modem_baud", c.modemBaud},
                 {"africastalking_url", c.africastalkingUrl},
                 {"twilio_url", c.twilioUrl},
                 {"callback_url", c.callbackUrl},
                 {"price_per_sms", kes(c.priceCents)}};
  // The address with its secret is for whoever may set up the gateway.
  if (call.principal().allows("sms", "edit"))
    o["delivery_report_url"] = sms::deliveryReportUrl(c, schoolId, sender.listeningUrl());
  return o;
}

// ---- overview ----

json::array recentCampaigns(db::Connection& conn, std::int64_t schoolId, int limit) {
  // One row per campaign with its message counts by state. The LEFT JOIN keeps a campaign that has
  // no messages, with 0 recipients. Each SUM over a comparison counts the rows where it holds,
  // because SQLite evaluates a comparison to 1 or 0.
  db::Query q(conn,
              "SELECT c.id, c.created_at, c.segment, c.tone, c.template, c.provider, COUNT(m.id), "
              "SUM(m.state IN ('queued', 'sending')), SUM(m.state = 'sent'), SUM(m.state = 'delivered'), "
              "SUM(m.state = 'failed'), SUM(m.state = 'unknown'), COALESCE(SUM(m.cost_cents), 0) "
              "FROM sms_campaigns c LEFT JOIN sms_messages m ON m.campaign_id = c.id "
              "WHERE c.school_id = ? GROUP BY c.id ORDER BY c.id DESC LIMIT ?");
  q.bind(1, schoolId).bind(2, std::int64_t{limit});
  json::array list;
  while (q.next()) {
    // Only queued or sending messages decide the status: a campaign reads as complete once none is
    // waiting, even when some failed or are unknown.
    std::int64_t waiting = q.i64(7);
    list.push_back(json::object{{"id", q.i64(0)},
                                {"CreatedAt", q.text(1)},
                                {"segment", q.text(2)},
                                {"tone", q.text(3)},
                                {"template", q.text(4)},
                                {"provider", q.text(5)},
                                {"recipients", q.i64(6)},
                                {"queued", waiting},
                                {"sent", q.i64(8)},
                                {"delivered", q.i64(9)},
                                {"failed", q.i64(10)},
                                {"unknown", q.i64(11)},
                                {"cost", kes(q.i64(12))},
                                {"status", waiting > 0 ? "sending" : "complete"}});
  }
  return list;
}

// The balance is fetched live from the gateway on every call through a fresh `Gateway`. This
// page's reply therefore waits on the provider when an HTTP gateway is configured.
Response overview(Call& call, Sender& sender) {
  const std::int64_t school = call.schoolId();
  sms::SchoolConfig config = sms::loadConfig(call.conn, school);
  auto owing = sms::debtors(call.conn, school);
  std::int64_t totalCents = 0;
  for (const auto& d : owing) totalCents += d.owingCents;
  json::array recent = recentCampaigns(call.conn, school, 10);
  double rate = 0;
  // The delivery rate comes from the newest campaign with at least one recipient, as a percentage
  // to one decimal. For example, 7 delivered of 9 gives round(777.8) / 10 = 77.8. With no such
  // campaign it stays 0.
  for (const auto& row : recent) {
    const auto& o = row.as_object();
    if (o.at("recipients").as_int64() == 0) continue;
    rate = std::round(1000.0 * static_cast<double>(o.at("delivered").as_int64()) /
                      static_cast<double>(o.at("recipients").as_int64())) / 10.0;
    break;
  }
  std::int64_t sent = call.conn.scalar("SELECT COUNT(*) FROM sms_messages WHERE school_id = ? AND state IN ('sent', 'delivered')",
                                       {school}).value_or(0);
  double balance = 0;
  // Only the two HTTP gateways have an account balance. log_only and local_sim report 0, and so
  // does a balance that cannot be read.
  if (config.provider == "africastalking" || config.provider == "twilio") {
    sms::Gateway gateway;
    balance = gateway.balance(sms::gatewaySettings(config, sender.box(), school, sender.listeningUrl())).value_or(0);
  }
  // The number of messages the balance still pays for, rounded down. A balance of 100.00 at 150
  // cents each gives floor(10000 / 150) = 66. A zero price or zero balance gives 0.
  std::int64_t remaining = config.priceCents > 0 && balance > 0
                               ? static_cast<std::int64_t>(std::floor(balance * 100.0 / static_cast<double>(config.priceCents)))
                               : 0;
  return ok(json::object{{"balance", balance},
                         {"sent", sent},
                         {"remaining", remaining},
                         {"recipients", static_cast<std::int64_t>(owing.size())},
                         {"total_arrears", kes(totalCents)},
                         {"estimated_cost", kes(static_cast<std::int64_t>(owing.size()) * config.priceCents)},
                         {"delivery_rate", rate},
                         {"config", configJson(config, school, call, sender)},
                         {"recent_logs", std::move(recent)}});
}

// ---- settings ----

Response updateConfig(Call& call, Sender& sender) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // Reads one text member and records an error when it is not text or is too long. A too-long
  // value is still returned, but the update below is skipped whenever any error exists. A value
  // comes back only when the body names the key, so absent fields keep their stored setting.
  auto text = [&](std::string_view key, std::size_t max) -> std::optional<std::string> {
    auto v = textMember(*body, key);
    if (!v) {
      errors[std::string(key)] = "must be text";
      return std::nullopt;
    }
    if (v->size() > max) errors[std::string(key)] = fmt::format("must be at most {} characters", max);
    return body->contains(key) ? std::optional(*v) : std::nullopt;
  };
  sms::SchoolConfig c = sms::loadConfig(call.conn, call.schoolId());
  // Unlike the other fields, provider is always rewritten. An absent or empty provider resets to
  // log_only instead of keeping the stored one.
  std::string provider = text("provider", 40).value_or("");
  if (provider.empty()) provider = "log_only";  // the screen's settings may leave it out
  if (std::find(sms::kProviders.begin(), sms::kProviders.end(), provider) == sms::kProviders.end())
    errors["provider"] = "must be one of africastalking, twilio, local_sim, log_only";
  c.provider = provider;
  if (auto v = text("username", 100)) c.username = *v;
  if (auto v = text("sender_id", sms::kMaxSenderId)) c.senderId = *v;
  if (auto v = text("modem_port", 200)) c.modemPort = *v;
  // A baud of 0 stands for the default 9600. Any other value must appear in `kBaudRates`;
  // otherwise the stored baud is left as it was.
  if (body->contains("modem_baud")) {
    auto baud = wholeMember(*body, "modem_baud", true);
    if (!baud || (*baud != 0 && std::find(sms::kBaudRates.begin(), sms::kBaudRates.end(), *baud) == sms::kBaudRates.end()))
      errors["modem_baud"] = "must be one of 9600, 19200, 38400, 57600, 115200";
    else
      c.modemBaud = *baud == 0 ? 9600 : *baud;
  }
  for (auto [key, target, fallback] :
       {std::tuple{"africastalking_url", &c.africastalkingUrl, "https://api.africastalking.com"},
        std::tuple{"twilio_url", &c.twilioUrl, "https://api.twilio.com"}, std::tuple{"callback_url", &c.callbackUrl, ""}}) {
    auto v = text(key, 300);
    if (!v) continue;
    if (!v->empty() && !isWebAddress(*v)) errors[key] = "must be an http or https address";
    *target = v->empty() ? fallback : *v;
  }
  // The stored key never comes back; its mask (or nothing) keeps it.
  if (auto v = text("api_key", 500); v && !v->empty() && *v != sms::kMaskedKey) c.sealedKey = sender.box().seal(*v);
  // Errors are checked only after every field has been read, so one reply lists all invalid fields
  // at once.
  if (!errors.empty()) return invalidFields(errors);
  // `price_cents`, `critical_cents` and `callback_secret` are never written here; they keep their
  // stored or default values.
  call.conn.run(
      "UPDATE sms_config SET provider = ?, username = ?, sender_id = ?, api_key_sealed = ?, modem_port = ?, "
      "modem_baud = ?, africastalking_url = ?, twilio_url = ?, callback_url = ? WHERE school_id = ?",
      {c.provider, c.username, c.senderId, c.sealedKey, c.modemPort, c.modemBaud, c.africastalkingUrl, c.twilioUrl,
       c.callbackUrl, call.schoolId()});
  sms::wakeSenders();  // messages waiting for the modem may now go by gateway, and back
  return ok(configJson(c, call.schoolId(), call, sender));
}

// ---- sending ----

constexpr std::size_t kMaxTemplate = 2000;
// `kMaxDirect` caps the recipients of one direct request. `kMaxTemplate` caps both a campaign
// template and each individual direct message.
constexpr std::size_t kMaxDirect = 10000;

// {"recipients": [{phone, message, student_id}, ...]}: ready texts, as the
// fees reminder sends them.
std::optional<std::vector<sms::Recipient>> directRecipients(const json::value& list, FieldErrors& errors) {
  if (!list.is_array() || list.as_array().empty() || list.as_array().size() > kMaxDirect) {
    errors["recipients"] = fmt::format("must be a list of 1 to {} recipients", kMaxDirect);
    return std::nullopt;
  }
  std::vector<sms::Recipient> out;
  std::size_t i = 0;
  for (const auto& item : list.as_array()) {
    // Errors are keyed by position, such as recipients[2].phone. Every item is checked, so all bad
    // items are reported together, and the list is returned only when the shared error map stayed
    // empty.
    const std::string key = fmt::format("recipients[{}]", i++);
    if (!item.is_object()) {
      errors[key] = "must be an object with phone, message and student_id";
      continue;
    }
    auto phone = textMember(item.as_object(), "phone");
    auto message = textMember(item.as_object(), "message");
    auto student = wholeMember(item.as_object(), "student_id", true);
    if (!phone) errors[key + ".phone"] = "must be text";
    if (!message || message->empty() || message->size() > kMaxTemplate)
      errors[key + ".message"] = fmt::format("must be text of 1 to {} characters", kMaxTemplate);
    if (!student) errors[key + ".student_id"] = "must be a whole number, 0 or more";
    // An item is kept only when all three fields parsed. A message that is present but too long is
    // still pushed, yet the whole list is then discarded by the error check below.
    if (phone && message && student) out.push_back({*phone, *message, *student});
  }
  if (!errors.empty()) return std::nullopt;
  return out;
}

// There are two ways to send. A recipients list sends ready texts as given. Otherwise the named
// group is drawn from the current debtors and the template is filled in for each student.
Response send(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  sms::CampaignHead head;
  head.staffId = call.principal().staffId;
  head.tone = textOf(*body, "tone");
  head.text = textOf(*body, "template");
  head.segment = textOf(*body, "segment");
  FieldErrors errors;
  if (head.tone.size() > 20) errors["tone"] = "must be at most 20 characters";
  if (head.text.size() > kMaxTemplate) errors["template"] = fmt::format("must be at most {} characters", kMaxTemplate);
  std::vector<sms::Recipient> recipients;
  // One transaction spans the config and debtor reads and `queueCampaign`. The campaign and its
  // messages are therefore committed together, and every early return leaves the transaction
  // uncommitted.
  db::Transaction tx(call.conn);
  if (const auto* list = body->if_contains("recipients")) {
    auto direct = directRecipients(*list, errors);
    // The error map may already hold tone or template problems. In that case `directRecipients`
    // returns nothing and this check rejects the request before the empty optional is used.
    if (!errors.empty()) return invalidFields(errors);
    recipients = std::move(*direct);
    if (head.segment.empty()) head.segment = "direct";
    // With no template given, the campaign records the first message's text. `front()` is valid
    // because `directRecipients` refuses an empty list.
    if (head.text.empty()) head.text = recipients.front().message;
  } else {
    // A template made only of spaces, tabs or line breaks counts as empty.
    if (head.text.find_first_not_of(" \t\r\n") == std::string::npos)
      return failure(400, code::invalidField, "The message template is empty", {{"template", "is required"}});
    const sms::GroupRule* group = sms::findGroup(head.segment);
    if (!group)
      return failure(400, code::invalidField, fmt::format("Unknown recipient group \"{}\"", head.segment),
                     {{"segment", "must be one of all_arrears, critical, form4, partial"}});
    if (!errors.empty()) return invalidFields(errors);
    // The config's threshold in cents (2000000 by default in the schema) matters only to the
    // critical group's rule; the other rules ignore it.
    const std::int64_t critical = sms::loadConfig(call.conn, call.schoolId()).criticalCents;
    for (const auto& d : sms::debtors(call.conn, call.schoolId()))
      if (group->member(d, critical)) recipients.push_back({d.guardianPhone, sms::fillTemplate(head.text, d), d.studentId});
  }
  // The reply's recipients count is queued plus failed, both as reported by `queueCampaign` for
  // this campaign.
  auto queued = sms::queueCampaign(call.conn, call.schoolId(), head, recipients);
  tx.commit();
  // Called after the commit, once the new messages are stored.
  sms::wakeSenders();
  return ok(json::object{{"campaign_id", queued.campaignId},
                         {"recipients", queued.queued + queued.failed},
                         {"queued", queued.queued},
                         {"failed", queued.failed}});
}

// ---- a campaign's messages ----

Response campaignMessages(Call& call) {
  // The campaign must belong to the caller's school, so another school's campaign id answers 404
  // instead of an empty list.
  if (!call.conn.scalar("SELECT 1 FROM sms_campaigns WHERE id = ? AND school_id = ?", {call.ids.at(0), call.schoolId()}))
    return notFound("No such campaign");
  // The LEFT JOIN with COALESCE keeps messages whose `student_id` matches no student, such as the
  // default 0, and shows them with an empty name.
  db::Query q(call.conn,
              "SELECT m.id, m.phone, m.student_id, COALESCE(s.name, ''), m.state, m.gateway_id, m.cost_cents, m.reason, "
              "m.updated_at, m.attempts FROM sms_messages m LEFT JOIN students s ON s.id = m.student_id "
              "WHERE m.campaign_id = ? AND m.school_id = ? ORDER BY m.id");
  q.bind(1, call.ids.at(0)).bind(2, call.schoolId());
  json::array list;
  while (q.next())
    list.push_back(json::object{{"id", q.i64(0)},
                                {"phone", q.text(1)},
                                {"student_id", q.i64(2)},
                                {"student_name", q.text(3)},
                                {"state", q.text(4)},
                                {"gateway_id", q.text(5)},
                                {"cost", kes(q.i64(6))},
                                {"reason", q.text(7)},
                                {"updated_at", q.text(8)},
                                {"attempts", q.i64(9)}});
  return ok(std::move(list));
}

// Failed messages to a usable number go back in the queue; nothing else does.
Response retryFailed(Call& call) {
  if (!call.conn.scalar("SELECT 1 FROM sms_campaigns WHERE id = ? AND school_id = ?", {call.ids.at(0), call.schoolId()}))
    return notFound("No such campaign");
  // The requeue clears attempts, the time of the next attempt, the reason and the gateway id, so
  // each message starts over as if newly queued. Messages in state unknown are not touched.
  std::int64_t n = call.conn.run(
      "UPDATE sms_messages SET state = 'queued', attempts = 0, next_attempt_ms = 0, reason = '', gateway_id = '', "
      "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
      "WHERE campaign_id = ? AND school_id = ? AND state = 'failed' AND phone LIKE '+%'",
      {call.ids.at(0), call.schoolId()});
  sms::wakeSenders();
  return ok(json::object{{"requeued", n}});
}

// ---- delivery reports (from the gateway, no session) ----

Response deliveryReport(Call& call) {
  // The school comes from the path, and only the secret in the query string ties the request to
  // it, since a gateway call carries no session.
  const std::int64_t school = call.ids.at(0);
  auto params = call.request.queryParams();
  // A missing secret parameter becomes empty, which fails the length comparison against any stored
  // secret.
  std::string given = params && params->count("secret") ? params->at("secret") : "";
  std::string secret;
  {
    db::Query q(call.conn, "SELECT callback_secret FROM sms_config WHERE school_id = ?");
    q.bind(1, school);
    if (q.next()) secret = q.text(0);
  }
  // An empty stored secret rejects every report. Lengths are compared first because
  // `sodium_memcmp` takes one length for both buffers. Its comparison time does not depend on
  // where the bytes differ.
  if (secret.empty() || given.size() != secret.size() || sodium_memcmp(given.data(), secret.data(), secret.size()) != 0)
    return failure(403, code::forbidden, "This delivery report is not signed for the school");
  // The provider is guessed from the body: a MessageSid field marks Twilio's form, and anything
  // else is read as Africa's Talking.
  const bool twilio = call.request.body.find("MessageSid=") != std::string::npos;
  auto report = sms::readDeliveryReport(twilio ? "twilio" : "africastalking", call.request.body);
  if (!report) return failure(400, code::invalidField, "The delivery report names no message", {{"id", "is required"}});
  std::int64_t changed = 0;
  // Looked up before the update so the reply and the parking decision both reflect whether the
  // gateway id was already recorded on a message.
  bool known = call.conn.scalar("SELECT 1 FROM sms_messages WHERE school_id = ? AND gateway_id = ?",
                                {school, report->gatewayId}).has_value();
  // Progress reports are acknowledged without writing anything.
  if (report->kind != sms::DeliveryReport::Progress) {
    db::Transaction tx(call.conn);
    // Only a message still on its way changes: a repeated report changes nothing.
    changed = call.conn.run(
        "UPDATE sms_messages SET state = ?, reason = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
        "WHERE school_id = ? AND gateway_id = ? AND state IN ('sending', 'sent')",
        {std::string(report->kind == sms::DeliveryReport::Delivered ? "delivered" : "failed"), report->reason, school,
         report->gatewayId});
    // Copies the message's state as it now stands into the outbox row linked by `outbox_id`. This
    // runs even when the update above changed nothing.
    call.conn.run("UPDATE outbox SET status = m.state FROM sms_messages m WHERE m.school_id = ? AND m.gateway_id = ? "
                  "AND m.outbox_id = outbox.id",
                  {school, report->gatewayId});
    // Kept until the sender records the id (the first word on a message wins).
    call.conn.run("DELETE FROM sms_early_reports WHERE received_at < strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 day')");
    // Only a gateway id with no message row is parked. When a row exists, the update above has
    // already applied the report, or ignored it because the row was no longer on its way.
    if (!known)
      call.conn.run("INSERT OR IGNORE INTO sms_early_reports (school_id, gateway_id, state, reason) VALUES (?, ?, ?, ?)",
                    {school, report->gatewayId,
                     std::string(report->kind == sms::DeliveryReport::Delivered ? "delivered" : "failed"), report->reason});
    tx.commit();
  }
  // `matched` says whether a message carries this gateway id, and `changed` says whether its state
  // moved. A repeated report answers matched true and changed false.
  return ok(json::object{{"matched", known}, {"changed", changed > 0}});
}

// ---- the modem road: the page sends message by message ----

// Leases the next message waiting for the modem, with the port to send it on.
Response nextForModem(Call& call) {
  // Leasing works only while the provider is local_sim. The page takes one message here, sends it
  // on the port given, then posts the result to `modemOutcome`.
  sms::SchoolConfig c = sms::loadConfig(call.conn, call.schoolId());
  if (c.provider != "local_sim")
    return failure(409, code::conflict, "The SMS provider is not the local SIM card (modem)");
  // Expiring stale leases, taking the next one and counting what is still waiting all share one
  // transaction, so the count excludes the lease just taken.
  db::Transaction tx(call.conn);
  // A lease the page never reported on (closed mid-send) may have gone out: not resent.
  call.conn.run("UPDATE sms_messages SET state = 'unknown', reason = 'the modem send was never reported; not resent' "
                "WHERE school_id = ? AND state = 'sending' AND provider = 'local_sim' "
                "AND updated_at < strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-2 minutes')",
                {call.schoolId()});
  json::object reply{{"port", c.modemPort}, {"baud", c.modemBaud}};
  {
    // A single UPDATE with a subquery picks the oldest queued message of the school by id,
    // whatever its campaign, marks it sending, and returns it through RETURNING.
    db::Query q(call.conn,
                "UPDATE sms_messages SET state = 'sending', attempts = attempts + 1, provider = 'local_sim', "
                "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = (SELECT id FROM sms_messages "
                "WHERE school_id = ? AND state = 'queued' ORDER BY id LIMIT 1) RETURNING id, phone, body, campaign_id");
    q.bind(1, call.schoolId());
    if (q.next()) {
      reply["id"] = q.i64(0);
      reply["phone"] = q.text(1);
      reply["message"] = q.text(2);
      // `campaign_id` is nullable in the schema; a message without a campaign reports 0.
      reply["campaign_id"] = q.isNull(3) ? 0 : q.i64(3);
    } else {
      // An id of 0 tells the page that no message was leased.
      reply["id"] = 0;
    }
  }
  reply["waiting"] = call.conn.scalar("SELECT COUNT(*) FROM sms_messages WHERE school_id = ? AND state = 'queued'",
                                      {call.schoolId()}).value_or(0);
  tx.commit();
  return ok(std::move(reply));
}

// A result is accepted only for a row of this school that is still sending under local_sim. Any
// other id, including one whose result was already recorded and settled, is answered 404.
Response modemOutcome(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  const auto* sent = body->if_contains("sent");
  if (!sent || !sent->is_bool()) return failure(400, code::invalidField, "Say whether the modem sent it", {{"sent", "is required"}});
  // The page's reason is cut to its first 500 bytes.
  std::string reason = textOf(*body, "reason").substr(0, 500);
  db::Transaction tx(call.conn);
  std::int64_t attempts = 0;
  {
    db::Query q(call.conn, "SELECT attempts FROM sms_messages WHERE id = ? AND school_id = ? AND state = 'sending' AND provider = 'local_sim'");
    q.bind(1, call.ids.at(0)).bind(2, call.schoolId());
    if (!q.next()) return notFound("No message of this school is with the modem under this id");
    attempts = q.i64(0);
  }
  // A modem send gets a synthetic gateway id, modem-{id}, and no cost. A refusal is final (Failed,
  // not Retry), with a default reason when the page gave none.
  sms::Outcome o = sent->as_bool() ? sms::Outcome{sms::Outcome::Sent, fmt::format("modem-{}", call.ids.at(0)), 0, {}}
                                   : sms::Outcome{sms::Outcome::Failed, {}, 0, reason.empty() ? "the modem did not send it" : reason};
  // The attempt count passed on is the one stored when the message was leased, which already
  // includes this attempt.
  sms::settle(call.conn, call.ids.at(0), o, "local_sim", static_cast<int>(attempts), {});
  tx.commit();
  return ok(json::object{{"id", call.ids.at(0)}, {"state", sent->as_bool() ? "sent" : "failed"}});
}

}  // namespace

// Only `overview` and `updateConfig` capture the shared sender, for its secret box and listening
// address. The other handlers are plain functions that do not need it.
void addSmsArea(Router& router) {
  Services& services = router.services();
  // The sender lives as long as the routes that feed it.
  auto sender = std::make_shared<Sender>(services.db,
                                         sms::SecretBox::forDatabase(services.options ? services.options->dbPath : ""),
                                         listeningUrl(services));
  router.add("GET", "/edu/api/v1/sms", Gate::perm("sms", "view"), [sender](Call& c) { return overview(c, *sender); });
  router.add("PUT", "/edu/api/v1/sms/config", Gate::perm("sms", "edit"), [sender](Call& c) { return updateConfig(c, *sender); });
  router.add("POST", "/edu/api/v1/sms/send", Gate::perm("sms", "edit"), send);
  router.add("GET", "/edu/api/v1/sms/campaigns/{id}/messages", Gate::perm("sms", "view"), campaignMessages);
  router.add("POST", "/edu/api/v1/sms/campaigns/{id}/retry", Gate::perm("sms", "edit"), retryFailed);
  // The route is open to callers without a session; `deliveryReport` checks the per-school secret
  // itself.
  router.add("POST", "/edu/api/v1/sms/delivery-reports/{id}", Gate::open(), deliveryReport);
  // Both modem routes need edit permission because they change message states.
  router.add("POST", "/edu/api/v1/sms/modem/next", Gate::perm("sms", "edit"), nextForModem);
  router.add("POST", "/edu/api/v1/sms/messages/{id}/modem-result", Gate::perm("sms", "edit"), modemOutcome);
}

}  // namespace corvalen::server

namespace corvalen::server {

// Campaigns the demo school has already run, in every state a message can be in.
void seedSmsDemo(db::Connection& conn, const DemoSchool& school) {
  // The demo's gateway is the local simulator that the run command starts.
  sms::loadConfig(conn, school.id);
  // Both gateway addresses point at a local address, so demo sends and balance reads never reach
  // the live services.
  conn.run("UPDATE sms_config SET provider = 'twilio', username = 'AC0000demo0000tumainihills', sender_id = 'TUMAINI', "
           "twilio_url = 'http://127.0.0.1:8090', africastalking_url = 'http://127.0.0.1:8090' WHERE school_id = ?",
           {school.id});
  // The bursar follows the fee reminders but does not send them.
  if (auto bursar = conn.scalar("SELECT id FROM staff WHERE school_id = ? AND email LIKE 'bursar@%'", {school.id}))
    seed::setOverride(conn, *bursar, auth::Permission{"sms", true, false, false, false});
  struct Student {
    std::int64_t id;
    std::string name, guardian, phone;
    std::int64_t form;
    std::string stream;
  };
  std::vector<Student> students;
  {
    // At most 18 form-four students are loaded, and messages cycle through them by position. If
    // fewer are found, a student receives more than one message.
    db::Query q(conn, "SELECT id, name, guardian_name, guardian_phone, form, stream FROM students "
                      "WHERE school_id = ? AND form = 4 ORDER BY id LIMIT 18");
    q.bind(1, school.id);
    while (q.next()) students.push_back({q.i64(0), q.text(1), q.text(2), q.text(3), q.i64(4), q.text(5)});
  }
  struct Campaign {
    int daysAgo;
    std::string segment, tone, text;
    std::vector<std::pair<std::string, std::string>> states;  // state, reason, one per message
  };
  const std::string closing = "Dear {guardian_name}, {student_name} ({form_stream}) closes for half-term on Friday at "
                              "noon. Kindly arrange transport.";
  const std::string meeting = "Dear {guardian_name}, you are invited to the Form 4 parents' meeting on Saturday at 9am "
                              "to discuss {student_name}'s preparation for KCSE.";
  const std::vector<Campaign> campaigns = {
      {9, "form4", "polite", closing,
       {{"delivered", ""}, {"delivered", ""}, {"delivered", ""}, {"delivered", ""}, {"delivered", ""},
        {"delivered", ""}, {"delivered", ""}, {"failed", "undelivered (error 30003)"}, {"delivered", ""},
        {"unknown", "twilio: Timeout was reached"}}},
      {2, "form4", "firm", meeting,
       {{"delivered", ""}, {"delivered", ""}, {"sent", ""}, {"sent", ""}, {"failed", "undelivered (error 30005)"},
        {"delivered", ""}, {"delivered", ""}, {"delivered", ""}}},
  };
  // The counter runs across both campaigns, so the 18 messages go to 18 different students when
  // that many exist. It also numbers each demo gateway id.
  std::size_t next = 0;
  for (const auto& c : campaigns) {
    // The same offset, for example -9 days, dates the campaign and every one of its messages
    // through strftime's modifier.
    const std::string when = fmt::format("-{} days", c.daysAgo);
    conn.run("INSERT INTO sms_campaigns (school_id, segment, tone, template, provider, created_by, created_at, finished) "
             "VALUES (?, ?, ?, ?, 'twilio', 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?), 1)",
             {school.id, c.segment, c.tone, c.text, when});
    const std::int64_t campaign = conn.lastInsertId();
    for (const auto& [state, reason] : c.states) {
      const Student& s = students.at(next++ % students.size());
      // Both amounts are zero because neither demo template uses {amount_owed}.
      sms::Debtor d{s.id, s.name, s.guardian, s.phone, s.form, s.stream, 0, 0};
      // An unknown message is stored with no gateway id and no cost. Every other message gets a
      // demo id and 150 cents.
      const bool went = state != "unknown";
      conn.run("INSERT INTO sms_messages (school_id, campaign_id, student_id, phone, body, state, provider, gateway_id, "
               "cost_cents, reason, attempts, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'twilio', ?, ?, ?, 1, "
               "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?))",
               {school.id, campaign, s.id, sms::dialable(s.phone), sms::fillTemplate(c.text, d), state,
                went ? fmt::format("SMdemo{:04d}{:04d}", campaign, next) : std::string(), std::int64_t{went ? 150 : 0},
                reason, when});
    }
  }
}

}  // namespace corvalen::server

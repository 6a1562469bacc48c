/*
 * Runs the background SMS sender, one thread per Sender. Each pass moves outbox rows into
 * sms_messages and claims due queued messages per school in batches. It then sends them through
 * the school's gateway, or only logs them, and settles each outcome. A batch is claimed as
 * "sending" in one transaction and settled in another, so no transaction is held during the
 * network call. The constructor turns rows left in "sending" by a stopped server into "unknown",
 * and wakeSenders with the shared counter lets queueing code cut the idle wait short.
 */
#include "areas/sms/sms_sender.hpp"

#include <array>
#include <chrono>
#include <fmt/format.h>
#include <vector>

#include "areas/notifications/notify.hpp"
#include "common/log.hpp"

namespace corvalen::server::sms {

namespace {

// These are shared by every Sender and by wakeSenders. wakeCount changes only under wakeMutex, so
// a wake that comes before a thread starts waiting is still seen through the changed count.
std::mutex wakeMutex;
std::condition_variable wakeSignal;
std::uint64_t wakeCount = 0;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Moves text messages other areas left in the outbox into the queue.
void drainOutbox(db::Connection& conn) {
  // Each element holds the outbox id, then the school id and recipient. The rows are read first so
  // the query is finished before the transaction starts writing.
  std::vector<std::pair<std::int64_t, std::pair<std::int64_t, Recipient>>> rows;
  {
    db::Query q(conn,
                "SELECT id, school_id, recipient, body FROM outbox WHERE channel = 'sms' AND status = 'queued' "
                "ORDER BY id LIMIT 500");
    while (q.next()) rows.push_back({q.i64(0), {q.i64(1), Recipient{q.text(2), q.text(3), 0}}});
  }
  if (rows.empty()) return;
  db::Transaction tx(conn);
  for (const auto& [outboxId, message] : rows) {
    // Outbox messages have no campaign and no student; they keep their outbox id so that settle
    // can copy the final state back.
    std::int64_t id = insertMessage(conn, message.first, std::nullopt, message.second, outboxId);
    // "sending" from here on (or "failed" for a bad number) until the message settles.
    conn.run("UPDATE outbox SET status = (SELECT CASE state WHEN 'queued' THEN 'sending' ELSE state END "
             "FROM sms_messages WHERE id = ?) WHERE id = ?",
             {id, outboxId});
  }
  tx.commit();
}

// Campaigns whose last message has left the queue; whoever sent one that had
// failures is told.
void finishCampaigns(db::Connection& conn, std::int64_t schoolId) {
  // A campaign counts as done once none of its messages is queued or sending, so sent, delivered,
  // failed and unknown all count as finished. A campaign with no message rows drops out of the
  // join.
  std::vector<std::array<std::int64_t, 4>> done;  // id, sender, failed, total
  {
    db::Query q(conn,
                "SELECT c.id, c.created_by, SUM(m.state = 'failed'), COUNT(m.id) FROM sms_campaigns c "
                "JOIN sms_messages m ON m.campaign_id = c.id WHERE c.school_id = ? AND c.finished = 0 "
                "GROUP BY c.id HAVING SUM(m.state IN ('queued', 'sending')) = 0");
    q.bind(1, schoolId);
    while (q.next()) done.push_back({q.i64(0), q.i64(1), q.i64(2), q.i64(3)});
  }
  for (const auto& [id, staff, failed, total] : done) {
    conn.run("UPDATE sms_campaigns SET finished = 1 WHERE id = ?", {id});
    // Only a campaign with at least one failure notifies its creator; one where every message went
    // out finishes silently.
    if (failed > 0)
      notify(conn, schoolId, staff, "SMS campaign finished with failures",
             fmt::format("{} of {} messages could not be sent or delivered.", failed, total), "warning", "/sms");
  }
}

}  // namespace

void wakeSenders() {
  std::lock_guard lock(wakeMutex);
  ++wakeCount;
  wakeSignal.notify_all();
}

void settle(db::Connection& conn, std::int64_t id, const Outcome& o, const std::string& provider, int attempts,
            const SenderOptions& options) {
  switch (o.kind) {
    case Outcome::Sent:
      // The gateway id is written first because the early-report update below joins on it.
      conn.run("UPDATE sms_messages SET state = 'sent', gateway_id = ?, cost_cents = ?, provider = ?, reason = '', "
               "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?",
               {o.gatewayId, o.costCents, provider, id});
      // A delivery report that came in before this moment.
      conn.run("UPDATE sms_messages SET state = r.state, reason = r.reason FROM sms_early_reports r "
               "WHERE sms_messages.id = ? AND r.school_id = sms_messages.school_id AND r.gateway_id = sms_messages.gateway_id",
               {id});
      // The early report is removed once applied, so it cannot be matched again.
      conn.run("DELETE FROM sms_early_reports WHERE (school_id, gateway_id) IN "
               "(SELECT school_id, gateway_id FROM sms_messages WHERE id = ?)",
               {id});
      break;
    case Outcome::Retry:
      if (attempts < options.maxAttempts) {
        // The backoff doubles with each attempt and the shift is capped at 20. With the default
        // 500 ms, attempt 1 waits 500 ms and attempt 3 waits 2000 ms.
        std::int64_t wait = options.firstBackoff.count() << std::min(attempts - 1, 20);
        conn.run("UPDATE sms_messages SET state = 'queued', next_attempt_ms = ?, reason = ?, "
                 "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?",
                 {nowMs() + wait, o.reason, id});
        return;  // the outbox row stays as it is until the message settles
      }
      // At maxAttempts (5 by default) a retry becomes a final failure that keeps the gateway's
      // last reason.
      conn.run("UPDATE sms_messages SET state = 'failed', reason = ?, provider = ?, "
               "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?",
               {fmt::format("gave up after {} attempts: {}", attempts, o.reason), provider, id});
      break;
    case Outcome::Failed:
    case Outcome::Unknown:
      conn.run("UPDATE sms_messages SET state = ?, reason = ?, provider = ?, "
               "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?",
               {std::string(o.kind == Outcome::Failed ? "failed" : "unknown"), o.reason, provider, id});
      break;
  }
  // Copies the message state into its outbox row; only a message that came from the outbox has a
  // row that matches.
  conn.run("UPDATE outbox SET status = m.state FROM sms_messages m WHERE m.id = ? AND m.outbox_id = outbox.id", {id});
}

Sender::Sender(std::shared_ptr<db::Database> db, SecretBox box, std::string listeningUrl, SenderOptions options)
    : db_(std::move(db)), box_(box), listeningUrl_(std::move(listeningUrl)), options_(options) {
  {
    // A message that was with the gateway when the server stopped may have
    // gone out: it is never sent again.
    auto conn = db_->connection();
    // Rows whose provider is local_sim are left as they are.
    conn->run("UPDATE sms_messages SET state = 'unknown', reason = 'the server stopped while sending it; not resent' "
              "WHERE state = 'sending' AND provider <> 'local_sim'");
    conn->run("UPDATE outbox SET status = 'unknown' FROM sms_messages m WHERE m.outbox_id = outbox.id "
              "AND m.state = 'unknown' AND outbox.status = 'sending'");
  }
  // The thread is started last, so run() sees every member already set.
  thread_ = std::thread([this] { run(); });
}

Sender::~Sender() {
  // wakeSenders raises the counter, so the wait's predicate turns true. The thread then reaches
  // the stopping_ check and exits before the join.
  stopping_ = true;
  wakeSenders();
  thread_.join();
}

void Sender::run() {
  std::uint64_t seen = 0;
  while (!stopping_) {
    bool busy = false;
    try {
      auto conn = db_->connection();
      drainOutbox(*conn);
      busy = sendOneBatch();
    } catch (const std::exception& e) {
      log::line(fmt::format("[sms] sender: {}", e.what()));
    }
    // While there was work, the loop runs again without waiting.
    if (busy) continue;
    std::unique_lock lock(wakeMutex);
    // The wait returns after at most idlePoll (100 ms by default), or sooner on a wake or a stop.
    wakeSignal.wait_for(lock, options_.idlePoll, [&] { return stopping_ || wakeCount != seen; });
    seen = wakeCount;
  }
}

bool Sender::sendOneBatch() {
  auto conn = db_->connection();
  const std::int64_t now = nowMs();
  std::vector<std::int64_t> schools;
  {
    // A school without a config row counts as log_only here, so its messages are picked up.
    db::Query q(*conn,
                "SELECT DISTINCT m.school_id FROM sms_messages m LEFT JOIN sms_config c ON c.school_id = m.school_id "
                "WHERE m.state = 'queued' AND m.next_attempt_ms <= ? AND COALESCE(c.provider, 'log_only') <> 'local_sim'");
    q.bind(1, now);
    while (q.next()) schools.push_back(q.i64(0));
  }
  // One gateway client per thread is reused across passes.
  static thread_local Gateway gateway;
  for (std::int64_t school : schools) {
    SchoolConfig config = loadConfig(*conn, school);
    // loadConfig reads the provider afresh, which may differ from what the query above saw.
    if (config.provider == "local_sim") continue;  // these wait for the modem
    std::vector<Outgoing> batch;
    std::vector<int> attempts;
    {
      db::Transaction tx(*conn);
      // The claim is a single statement inside the transaction. The rows it returns are exactly
      // the ones it marked as sending, with their attempt count already raised.
      db::Query q(*conn,
                  "UPDATE sms_messages SET state = 'sending', attempts = attempts + 1, provider = ? WHERE id IN ("
                  "SELECT id FROM sms_messages WHERE school_id = ? AND state = 'queued' AND next_attempt_ms <= ? "
                  "ORDER BY id LIMIT ?) RETURNING id, phone, body, attempts");
      q.bind(1, config.provider).bind(2, school).bind(3, now).bind(4, options_.batch);
      while (q.next()) {
        batch.push_back({q.i64(0), q.text(1), q.text(2)});
        attempts.push_back(static_cast<int>(q.i64(3)));
      }
      // The claim is committed before the send, so the gateway call holds no transaction. If the
      // server stops now, the next constructor marks these rows unknown.
      tx.commit();
    }
    if (batch.empty()) continue;
    std::vector<Outcome> outcomes;
    if (config.provider == "log_only") {
      // The simulation sends nothing; it only says what it would have sent.
      log::line(fmt::format("[sms] log only: {} message(s) of school {} not sent", batch.size(), school));
      // Each message is settled as sent, with cost 0 and a made-up gateway id built from the
      // message id.
      for (const auto& m : batch) outcomes.push_back({Outcome::Sent, fmt::format("log-only-{}", m.id), 0, {}});
    } else {
      outcomes = gateway.send(gatewaySettings(config, box_, school, listeningUrl_), batch);
    }
    db::Transaction tx(*conn);
    // outcomes is matched to batch by index, and attempts[i] is the count after this claim.
    for (std::size_t i = 0; i < batch.size(); ++i) settle(*conn, batch[i].id, outcomes[i], config.provider, attempts[i], options_);
    finishCampaigns(*conn, school);
    tx.commit();
  }
  // Returns true whenever some school had due messages, even if another sender claimed them first,
  // so run loops again at once.
  return !schools.empty();
}

}  // namespace corvalen::server::sms

/*
 * Builds the active students who owe fees by matching the fees area's standings against the
 * student register, finds a recipient group by name, and renders a message template for one
 * student. `debtors` produces the `Debtor` rows that `fillTemplate` turns into text, with
 * `shillings` and `formStream` supplying the amount and class placeholders. `findGroup` only
 * searches the fixed `kGroups` table and returns null for an unknown name.
 */
#include "areas/sms/recipient_groups.hpp"

#include <fmt/format.h>
#include <unordered_map>

#include "areas/fees/balance.hpp"

namespace corvalen::server::sms {

std::vector<Debtor> debtors(db::Connection& conn, std::int64_t schoolId) {
  // Balances come from the fees area's one routine; names and phones from the register.
  std::unordered_map<std::int64_t, const fees::Standing*> owing;
  const auto standings = fees::schoolStandings(conn, schoolId);
  for (const auto& st : standings)
    if (st.active && st.balanceCents() > 0) owing[st.studentId] = &st;
  std::vector<Debtor> out;
  db::Query q(conn, "SELECT id, name, guardian_name, guardian_phone, form, stream FROM students "
                    "WHERE school_id = ? AND is_active = 1 ORDER BY form DESC, stream, name, id");
  q.bind(1, schoolId);
  while (q.next()) {
    auto it = owing.find(q.i64(0));
    // Register rows with no map entry owe nothing, so they are skipped. The register's ordering
    // (form descending, then stream, name, id) is what the caller sees.
    if (it == owing.end()) continue;
    out.push_back({q.i64(0), q.text(1), q.text(2), q.text(3), q.i64(4), q.text(5), it->second->balanceCents(),
                   it->second->paidThisTermCents()});
  }
  return out;
}

const GroupRule* findGroup(std::string_view name) {
  for (const auto& g : kGroups)
    if (g.name == name) return &g;
  return nullptr;
}

std::string shillings(std::int64_t cents) {
  const bool negative = cents < 0;
  // The magnitude is split before formatting, so -1234505 cents gives whole 12345 and part 5,
  // returned as -12,345.05.
  std::uint64_t whole = static_cast<std::uint64_t>(negative ? -cents : cents) / 100;
  std::uint64_t part = static_cast<std::uint64_t>(negative ? -cents : cents) % 100;
  std::string digits = std::to_string(whole);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose remaining count is a multiple of three. For 1234567 it
    // lands before the 2 and the 5, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  if (part) grouped += fmt::format(".{:02d}", part);
  return (negative ? "-" : "") + grouped;
}

std::string formStream(const Debtor& d) {
  std::string text = fmt::format("Form {}", d.form);
  if (!d.stream.empty()) text += " " + d.stream;
  return text;
}

std::string fillTemplate(std::string_view text, const Debtor& d) {
  const std::pair<std::string_view, std::string> fills[] = {
      {"{student_name}", d.name},
      {"{guardian_name}", d.guardianName.empty() ? std::string("Parent/Guardian") : d.guardianName},
      {"{amount_owed}", shillings(d.owingCents)},
      {"{form_stream}", formStream(d)},
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool filled = false;
    for (const auto& [key, value] : fills) {
      // At each position the placeholders are tried in table order. Text matching none is copied
      // one character at a time, so an unknown brace such as {x} stays as typed, and an inserted
      // value is never scanned again.
      if (text.substr(i, key.size()) == key) {
        out += value;
        i += key.size();
        filled = true;
        break;
      }
    }
    if (!filled) out += text[i++];
  }
  return out;
}

}  // namespace corvalen::server::sms

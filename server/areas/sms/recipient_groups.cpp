#include "areas/sms/recipient_groups.hpp"

#include <fmt/format.h>

namespace corvalen::server::sms {

std::vector<Debtor> debtors(db::Connection& conn, std::int64_t schoolId) {
  // A student's balance comes from the fees area's one routine; until it is
  // part of this server nobody is known to owe, so every group is empty.
  (void)conn;
  (void)schoolId;
  return {};
}

const GroupRule* findGroup(std::string_view name) {
  for (const auto& g : kGroups)
    if (g.name == name) return &g;
  return nullptr;
}

std::string shillings(std::int64_t cents) {
  const bool negative = cents < 0;
  std::uint64_t whole = static_cast<std::uint64_t>(negative ? -cents : cents) / 100;
  std::uint64_t part = static_cast<std::uint64_t>(negative ? -cents : cents) % 100;
  std::string digits = std::to_string(whole);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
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

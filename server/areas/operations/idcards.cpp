// Identity cards: the per-school card template, the overview the screen
// opens with, and the card sheets (cards.cpp).
#include <boost/json.hpp>
#include <cctype>
#include <fmt/format.h>

#include "areas/operations/body.hpp"
#include "areas/operations/idcards.hpp"
#include "areas/operations/operations.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace operations {

CardTemplate cardTemplate(db::Connection& conn, std::int64_t schoolId) {
  // INSERT OR IGNORE leaves a saved row untouched and otherwise creates one that holds the table's
  // column defaults. The SELECT below therefore always finds exactly one row, so its single next()
  // is not tested.
  conn.run("INSERT OR IGNORE INTO id_card_templates (school_id) VALUES (?)", {schoolId});
  db::Query q(conn, "SELECT header_bg, header_text, accent_color, card_bg, card_text, show_photo, show_qr, show_footer, "
                    "font_size, show_school_name, photo_x, photo_y, photo_w, photo_h FROM id_card_templates "
                    "WHERE school_id = ?");
  q.bind(1, schoolId);
  q.next();
  // The values follow the struct's member order, and the SELECT lists its columns in that same
  // order. The four show_ flags are stored as integers, and any non-zero value reads as true.
  return {q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.i64(5) != 0, q.i64(6) != 0, q.i64(7) != 0,
          q.text(8), q.i64(9) != 0, static_cast<int>(q.i64(10)), static_cast<int>(q.i64(11)),
          static_cast<int>(q.i64(12)), static_cast<int>(q.i64(13))};
}

namespace {

// Templates are keyed by school, so both id and school_id carry the school's id.
json::object templateJson(const CardTemplate& t, std::int64_t schoolId) {
  return {{"id", schoolId},         {"school_id", schoolId},        {"header_bg", t.headerBg},
          {"header_text", t.headerText}, {"accent_color", t.accent}, {"card_bg", t.cardBg},
          {"card_text", t.cardText}, {"show_photo", t.showPhoto},     {"show_qr", t.showQr},
          {"show_footer", t.showFooter}, {"font_size", t.fontSize},   {"show_school_name", t.showSchoolName},
          {"photo_x", t.photoX},     {"photo_y", t.photoY},           {"photo_w", t.photoW},
          {"photo_h", t.photoH}};
}

// Accepts exactly a hash followed by six hexadecimal digits of either case: "#1d2b3a" passes,
// while "#FFF" and "1D2B3A0" fail.
bool isColour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  // The cast to unsigned char keeps isxdigit defined for bytes above 127.
  for (char ch : text.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

Response getTemplate(Call& call) {
  return ok(templateJson(cardTemplate(call.conn, call.schoolId()), call.schoolId()));
}

// POST id-cards/template: the keys the screen edits; what it does not send
// (the text colour, the photo's box) stays as it was.
Response saveTemplate(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  std::vector<std::pair<std::string, db::Value>> set;
  // Each colour is tested and then uppercased before it is queued, so "#1d2b3a" is stored as
  // "#1D2B3A".
  for (const char* key : {"header_bg", "header_text", "accent_color", "card_bg", "card_text"}) {
    if (!in.has(key)) continue;
    std::string colour = in.text(key, 7);
    // The colour test is skipped once any error is recorded. The save is refused in that case
    // anyway, so the earlier error is the one reported.
    if (in.ok() && !isColour(colour)) in.fail(key, "must be a colour written #RRGGBB");
    for (auto& ch : colour) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    set.emplace_back(key, colour);
  }
  // Only the three words are accepted; any other value becomes a field error but is still queued,
  // harmlessly, because nothing is written after a failure.
  if (in.has("font_size")) {
    std::string size = in.text("font_size", 10);
    if (size != "small" && size != "medium" && size != "large") in.fail("font_size", "must be small, medium or large");
    set.emplace_back("font_size", size);
  }
  // Flags absent from the body stay out of set, so their columns keep their stored value. Flags
  // that are present are written as 0 or 1.
  for (const char* key : {"show_school_name", "show_photo", "show_qr", "show_footer"})
    if (in.has(key)) set.emplace_back(key, std::int64_t{in.flag(key, true)});
  // Nothing is written when any field failed, so a request is applied whole or not at all.
  if (!in.ok()) return invalidFields(in.errors);
  // An UPDATE on a missing row changes nothing, so the row is created first through cardTemplate's
  // insert.
  cardTemplate(call.conn, call.schoolId());  // the row exists from here on
  for (const auto& [column, value] : set)
    call.conn.run(fmt::format("UPDATE id_card_templates SET {} = ? WHERE school_id = ?", column), {value, call.schoolId()});
  // Answers with the row as read back, including the columns this request did not touch.
  return ok(templateJson(cardTemplate(call.conn, call.schoolId()), call.schoolId()));
}

// GET id-cards: how many cards there are to print (active students and
// staff), how many have been printed, and what the screen's filters and
// preview need: the streams and a sample learner.
Response overview(Call& call) {
  const std::int64_t school = call.schoolId();
  // Adds the active students to the active staff of the school; ?1 is bound once and serves both
  // sub-counts.
  std::int64_t total = call.conn.scalar("SELECT (SELECT COUNT(*) FROM students WHERE school_id = ?1 AND is_active = 1) + "
                                        "(SELECT COUNT(*) FROM staff WHERE school_id = ?1 AND is_active = 1)",
                                        {school}).value_or(0);
  // Counts print records only for holders who are still active, so a card printed for someone who
  // has since left does not lower pending. The print table's key allows one row per holder, so
  // each active holder counts at most once. Example: 500 active holders and 320 matching print
  // rows give pending 180.
  std::int64_t printed =
      call.conn.scalar("SELECT COUNT(*) FROM id_card_prints p WHERE p.school_id = ?1 AND ("
                       "(p.holder_type = 'student' AND EXISTS (SELECT 1 FROM students s WHERE s.id = p.holder_id AND s.is_active = 1)) OR "
                       "(p.holder_type = 'staff' AND EXISTS (SELECT 1 FROM staff s WHERE s.id = p.holder_id AND s.is_active = 1)))",
                       {school}).value_or(0);
  json::array streams, students;
  {
    db::Query q(call.conn, "SELECT id, name FROM streams WHERE school_id = ? ORDER BY name");
    q.bind(1, school);
    while (q.next()) streams.push_back(json::object{{"id", q.i64(0)}, {"name", q.text(1)}});
  }
  {
    // The first active student by form, stream and name serves as the preview's sample. The array
    // stays empty when the school has no active students.
    db::Query q(call.conn, "SELECT name, admission_number, form, stream FROM students WHERE school_id = ? "
                           "AND is_active = 1 ORDER BY form, stream, name COLLATE NOCASE LIMIT 1");
    q.bind(1, school);
    while (q.next())
      students.push_back(json::object{{"name", q.text(0)}, {"admission_number", q.text(1)}, {"form", q.i64(2)},
                                      {"stream", q.text(3)}});
  }
  // pending is derived here from the two counts and is never stored.
  return ok(json::object{{"total", total},
                         {"printed", printed},
                         {"pending", total - printed},
                         {"streams", std::move(streams)},
                         {"students", std::move(students)}});
}

}  // namespace

// Reading the overview and the template needs the identity view permission; saving the template
// needs identity edit.
void addIdCardRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/id-cards", Gate::perm("identity", "view"), overview);
  router.add("GET", "/edu/api/v1/id-cards/template", Gate::perm("identity", "view"), getTemplate);
  router.add("POST", "/edu/api/v1/id-cards/template", Gate::perm("identity", "edit"), saveTemplate);
  // The student and staff sheet routes are added to the same router by the card documents code.
  addCardDocumentRoutes(router);
}

}  // namespace operations
}  // namespace corvalen::server

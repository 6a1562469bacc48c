// The reports screen's four analyses and the financial summary document.
#include <boost/json.hpp>
#include <fmt/format.h>
#include <map>

#include "areas/fees/book.hpp"
#include "areas/marks/marks.hpp"
#include "areas/school_helpers.hpp"
#include "documents.hpp"
#include "resource.hpp"

namespace corvalen::server::marks {
namespace json = boost::json;
using performance::Sitting;

namespace {

// Serves the reports screen's POST endpoints: grade counts of mark means per form, fees expected
// against fees collected per term, lessons a week per teacher, and active learners by gender per
// form. Each handler first runs filtersOf, which refuses a body that is not empty, null or an
// object. The handlers that take a term and year read them as text through wholeText and resolve
// them with readSitting. feesByTerm supplies the figures of the financial summary, which answers
// with JSON or a PDF depending on the Accept header.
constexpr const char* kGrades[] = {"A", "A-", "B+", "B", "B-", "C+", "C", "C-", "D+", "D", "D-", "E"};

// The filters body: absent, empty or an object; anything else is refused.
std::optional<json::object> filtersOf(const Call& call, Response& refusal) {
  // An empty body means no filters at all.
  if (call.request.body.empty()) return json::object{};
  json::error_code ec;
  json::value v = json::parse(call.request.body, ec);
  if (ec || !(v.is_object() || v.is_null())) {
    refusal = badBody(Error{"The request body must be a JSON object of filters"});
    return std::nullopt;
  }
  // A JSON null body is treated like an empty object.
  return v.is_object() ? std::move(v.get_object()) : json::object{};
}

// A whole-number filter as text ("" when absent).
std::string wholeText(const json::object& filters, std::string_view key, FieldErrors& errors) {
  const json::value* v = filters.if_contains(key);
  if (!v || v->is_null()) return {};
  // Integers and strings are passed on as text for readSitting to check: 2 and "2" both give "2".
  // A double such as 2.0, a boolean or an array records an error.
  if (v->is_int64()) return std::to_string(v->get_int64());
  if (v->is_uint64()) return std::to_string(v->get_uint64());
  if (v->is_string()) return std::string(v->get_string());
  errors[std::string(key)] = "must be a whole number";
  return {};
}

// POST reports/performance-trends {term?, year?, exam_type?}: how many learners
// of each form have each grade of mean (the current term's aggregate by default).
Response performanceTrends(Call& call) {
  Response refusal;
  auto filters = filtersOf(call, refusal);
  if (!filters) return refusal;
  FieldErrors errors;
  Sitting s = readSitting(call.conn, call.schoolId(), wholeText(*filters, "term", errors),
                          wholeText(*filters, "year", errors), textOf(*filters, "exam_type"), NoExam::Aggregate, errors);
  if (!errors.empty()) return invalidFields(errors);
  // Per learner, the sum of subject percentages and how many subjects were counted; the mean is
  // sum divided by count.
  std::map<std::int64_t, std::pair<double, int>> sums;  // learner -> (sum, subjects)
  for (const auto& m : performance::subjectMarks(call.conn, call.schoolId(), s)) {
    sums[m.studentId].first += m.percent;
    ++sums[m.studentId].second;
  }
  // Only active learners get a form, so marks of inactive learners are dropped at the count step.
  std::map<std::int64_t, std::int64_t> formOf;
  {
    db::Query q(call.conn, "SELECT id, form FROM students WHERE school_id = ? AND is_active = 1");
    q.bind(1, call.schoolId());
    while (q.next()) formOf[q.i64(0)] = q.i64(1);
  }
  std::map<std::int64_t, std::map<std::string, std::int64_t>> counts;
  for (const auto& [id, sum] : sums)
    if (auto f = formOf.find(id); f != formOf.end()) ++counts[f->second][gradeOf(sum.first / sum.second)];
  json::array rows;
  // Rows are emitted per form in kGrades order, and only for grades that occur; a grade text
  // outside kGrades produces no row.
  for (const auto& [form, grades] : counts)
    for (const char* grade : kGrades)
      if (auto c = grades.find(grade); c != grades.end())
        rows.push_back(json::object{{"form", form}, {"grade", grade}, {"count", c->second}});
  return ok(std::move(rows));
}

// Fees expected against paid per term of a year, in cents. Expected: each
// active learner's term fee for their form (the fees area's fee book). Paid:
// the money (not bursaries or other credits) in the one payments book under
// that term; a payment recorded without a term counts in the term whose
// opening date it follows.
struct TermMoney {
  int term = 0;
  std::int64_t expectedCents = 0, paidCents = 0;
};
std::vector<TermMoney> feesByTerm(db::Connection& conn, std::int64_t schoolId, int year) {
  // One slot per term, at index term minus 1.
  std::vector<TermMoney> terms = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  {
    // The join repeats each active learner once per matching term fee of their form. For example,
    // 40 learners at 1,500,000 cents add 60,000,000 cents to that term.
    db::Query q(conn,
                "SELECT tf.term, SUM(tf.amount_cents) FROM students s JOIN term_fees tf "
                "ON tf.school_id = s.school_id AND tf.form = s.form AND tf.year = ? "
                "WHERE s.school_id = ? AND s.is_active = 1 AND tf.term BETWEEN 1 AND 3 GROUP BY tf.term");
    q.bind(1, std::int64_t{year}).bind(2, schoolId);
    while (q.next()) terms[static_cast<std::size_t>(q.i64(0) - 1)].expectedCents = q.i64(1);
  }
  std::vector<std::pair<std::string, int>> openings;  // opening date, term
  {
    db::Query q(conn, "SELECT opening_date, term FROM term_dates WHERE school_id = ? AND year = ? ORDER BY opening_date");
    q.bind(1, schoolId).bind(2, std::int64_t{year});
    while (q.next()) openings.emplace_back(q.text(0), static_cast<int>(q.i64(1)));
  }
  db::Query q(conn,
              "SELECT term, method, amount_cents, substr(paid_on, 1, 10) FROM payments WHERE school_id = ? "
              "AND ((year = ? AND term BETWEEN 1 AND 3) OR (term = 0 AND substr(paid_on, 1, 4) = ?))");
  q.bind(1, schoolId).bind(2, std::int64_t{year}).bind(3, std::to_string(year));
  while (q.next()) {
    // Credit methods are skipped, so only money counts as paid.
    if (fees::isCredit(q.text(1))) continue;
    int term = static_cast<int>(q.i64(0));
    if (term == 0)
      for (const auto& [opening, t] : openings)  // in date order: the last one passed wins
        if (opening <= q.text(3)) term = t;
    if (term >= 1 && term <= 3) terms[static_cast<std::size_t>(term - 1)].paidCents += q.i64(2);
  }
  return terms;
}

double shillings(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

std::string money(std::int64_t cents) {
  std::string whole = std::to_string(cents / 100);
  // Inserts a comma every three digits from the right: 123456789 cents gives whole "1234567",
  // shown as "KES 1,234,567.89".
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<std::size_t>(i), ",");
  return fmt::format("KES {}.{:02d}", whole, cents % 100);
}

// POST reports/financial-summary {term?, year?}: the rows as JSON to a caller
// that asks for JSON (the analysis), the same figures as a PDF otherwise (the
// document download).
Response financialSummary(Call& call) {
  Response refusal;
  auto filters = filtersOf(call, refusal);
  if (!filters) return refusal;
  FieldErrors errors;
  Sitting s = readSitting(call.conn, call.schoolId(), wholeText(*filters, "term", errors),
                          wholeText(*filters, "year", errors), "", NoExam::Aggregate, errors);
  if (!errors.empty()) return invalidFields(errors);
  // Only an explicit, non-null term narrows the result to one term; otherwise all three terms of
  // the year are returned, even though readSitting still filled s.term.
  const bool oneTerm = filters->contains("term") && !(*filters)["term"].is_null();
  std::vector<TermMoney> terms;
  for (const auto& t : feesByTerm(call.conn, call.schoolId(), s.year))
    if (!oneTerm || t.term == s.term) terms.push_back(t);

  // A substring match on the Accept header chooses JSON; any other or missing Accept value gets
  // the PDF.
  if (call.request.header("accept").find("application/json") != std::string_view::npos) {
    json::array rows;
    for (const auto& t : terms)
      rows.push_back(json::object{{"term", t.term},
                                  {"year", s.year},
                                  {"total_expected", shillings(t.expectedCents)},
                                  {"total_paid", shillings(t.paidCents)},
                                  {"balance", shillings(t.expectedCents - t.paidCents)}});
    return ok(std::move(rows));
  }
  std::string school;
  {
    db::Query q(call.conn, "SELECT name FROM schools WHERE id = ?");
    q.bind(1, call.schoolId());
    if (q.next()) school = q.text(0);
  }
  PdfWriter pdf;
  pdf.heading(school);
  pdf.rule();
  pdf.text(oneTerm ? fmt::format("FINANCIAL SUMMARY — TERM {} {}", s.term, s.year)
                   : fmt::format("FINANCIAL SUMMARY — {}", s.year),
           {14, true, false, PdfWriter::Align::Centre, 12});
  std::vector<std::vector<std::string>> rows;
  std::int64_t expected = 0, paid = 0;
  for (const auto& t : terms) {
    rows.push_back({fmt::format("Term {}", t.term), money(t.expectedCents), money(t.paidCents),
                    money(t.expectedCents - t.paidCents)});
    expected += t.expectedCents;
    paid += t.paidCents;
  }
  rows.push_back({"Total", money(expected), money(paid), money(expected - paid)});
  pdf.table({"Term", "Fees expected", "Fees collected", "Balance"}, rows);
  // The zero check avoids dividing by zero: 45,000,000 collected of 60,000,000 expected prints
  // 75.0%.
  pdf.text(expected == 0 ? "No term fees are set for this period."
                         : fmt::format("Collected {:.1f}% of the fees expected.", 100.0 * paid / expected),
           {10, false, true, PdfWriter::Align::Left, 8});
  pdf.signature("Bursar");
  pdf.signature("Principal");
  auto bytes = pdf.finish();
  // A PDF that cannot be finished becomes a 500 carrying the writer's message.
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  return sendDocument({"application/pdf",
                       oneTerm ? fmt::format("Financial_Summary_Term{}_{}.pdf", s.term, s.year)
                               : fmt::format("Financial_Summary_{}.pdf", s.year),
                       std::move(*bytes)});
}

// POST reports/staff-activity: lessons a week per teacher, from their teaching
// assignments and each subject's lessons per week in every stream they teach.
Response staffActivity(Call& call) {
  Response refusal;
  // The body is validated for shape only; no filter changes the result.
  if (!filtersOf(call, refusal)) return refusal;
  // streams_of lists each class and stream pair that has active learners, with stream 0 when the
  // stream name matches no row. For each assignment and each stream it covers (assignment stream 0
  // covers them all), lessons takes the stream's own lessons_per_week, falling back to the
  // class-wide row. Teachers come ordered by total lessons, then by name.
  db::Query q(call.conn,
              "WITH streams_of AS ("
              "  SELECT DISTINCT c.id AS class_id, COALESCE(st.id, 0) AS stream_id "
              "  FROM students p JOIN classes c ON c.school_id = p.school_id AND c.level = p.form "
              "  LEFT JOIN streams st ON st.school_id = p.school_id AND st.name = p.stream "
              "  WHERE p.school_id = ?1 AND p.is_active = 1), "
              "lessons AS ("
              "  SELECT a.teacher_id, "
              "   (SELECT cs.lessons_per_week FROM class_subjects cs WHERE cs.class_id = a.class_id "
              "    AND cs.subject_id = a.subject_id AND (cs.stream_id = 0 OR cs.stream_id = so.stream_id) "
              "    ORDER BY cs.stream_id DESC LIMIT 1) AS per_week "
              "  FROM teacher_assignments a JOIN streams_of so ON so.class_id = a.class_id "
              "   AND (a.stream_id = 0 OR a.stream_id = so.stream_id) "
              "  WHERE a.school_id = ?1) "
              "SELECT s.id, s.name, COALESCE(SUM(l.per_week), 0), "
              " (SELECT COUNT(*) FROM teacher_assignments a WHERE a.teacher_id = s.id) "
              "FROM staff s JOIN (SELECT DISTINCT teacher_id FROM teacher_assignments WHERE school_id = ?1) t "
              "  ON t.teacher_id = s.id "
              "LEFT JOIN lessons l ON l.teacher_id = s.id "
              "WHERE s.school_id = ?1 GROUP BY s.id ORDER BY 3 DESC, s.name COLLATE NOCASE");
  q.bind(1, call.schoolId());
  json::array rows;
  while (q.next())
    rows.push_back(json::object{
        {"staff_id", q.i64(0)}, {"staff_name", q.text(1)}, {"lessons", q.i64(2)}, {"assignments", q.i64(3)}});
  return ok(std::move(rows));
}

// POST reports/enrollment: active boys and girls per form.
Response enrollment(Call& call) {
  Response refusal;
  if (!filtersOf(call, refusal)) return refusal;
  // Each comparison counts as 0 or 1 in SUM. total counts every active learner, so it can exceed
  // boys plus girls.
  db::Query q(call.conn,
              "SELECT form, SUM(gender = 'M'), SUM(gender = 'F'), COUNT(*) FROM students "
              "WHERE school_id = ? AND is_active = 1 GROUP BY form ORDER BY form");
  q.bind(1, call.schoolId());
  json::array rows;
  while (q.next())
    rows.push_back(json::object{{"form", q.i64(0)}, {"boys", q.i64(1)}, {"girls", q.i64(2)}, {"total", q.i64(3)}});
  return ok(std::move(rows));
}

std::string path(std::string_view rest) { return "/edu/api/v1/reports/" + std::string(rest); }

}  // namespace

// All four routes sit under the reports prefix and need reports/view.
void addAnalysisRoutes(Router& router) {
  router.add("POST", path("performance-trends"), Gate::perm("reports", "view"), performanceTrends);
  router.add("POST", path("financial-summary"), Gate::perm("reports", "view"), financialSummary);
  router.add("POST", path("staff-activity"), Gate::perm("reports", "view"), staffActivity);
  router.add("POST", path("enrollment"), Gate::perm("reports", "view"), enrollment);
}

}  // namespace corvalen::server::marks

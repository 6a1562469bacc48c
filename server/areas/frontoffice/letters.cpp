// Admission and transfer letters: printable PDFs on the school's letterhead.
#include <boost/json.hpp>
#include <cstdlib>
#include <fmt/format.h>

#include "areas/frontoffice/common.hpp"
#include "areas/frontoffice/frontoffice.hpp"
#include "documents.hpp"
#include "envelope.hpp"

namespace corvalen::server {
using namespace frontoffice;

namespace frontoffice {
// Needs at least ten characters with dashes at positions 4 and 7. It reads month and day with atoi
// and prints day, month name and the first four characters. For "2026-01-05", month 1 and day 5
// give "5 January 2026", with no leading zero on the day. Longer text such as a full timestamp
// passes too, and only its date part is used.
std::string longDate(const std::string& date) {
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  // Shorter or misshapen text, "" included, comes back unchanged.
  if (date.size() < 10 || date[4] != '-' || date[7] != '-') return date;
  int month = std::atoi(date.substr(5, 2).c_str()), day = std::atoi(date.substr(8, 2).c_str());
  // atoi gives 0 for non-digits, so text such as "2026-xx-05" is returned as it is. Checking the
  // month to be 1 to 12 keeps the index inside kMonths.
  if (month < 1 || month > 12 || day < 1) return date;
  return fmt::format("{} {} {}", day, kMonths[month - 1], date.substr(0, 4));
}
}  // namespace frontoffice

namespace {

// The school's name, motto and contacts across the top; answers the name.
std::optional<std::string> letterhead(PdfWriter& pdf, db::Connection& conn, std::int64_t schoolId) {
  // Draws, in order, the name as the heading, the motto in quotes (only when set), the contact
  // line, a rule and today's local date. An unknown school draws nothing and answers nullopt,
  // which both letter routes turn into 404.
  db::Query q(conn, "SELECT name, motto, postal_address, county, phone, email FROM schools WHERE id = ?");
  q.bind(1, schoolId);
  if (!q.next()) return std::nullopt;
  pdf.heading(q.text(0));
  if (!q.text(1).empty()) pdf.text("\"" + q.text(1) + "\"", {11, false, true, PdfWriter::Align::Centre, 4});
  std::string contact;
  // Joins the non-empty parts with "  ·  ", adding " County" after the county. A blank county
  // stays blank, so no lone "County" appears; postal "Box 12", county "Nyeri" and a blank phone
  // and email give "Box 12  ·  Nyeri County".
  for (const std::string& part : {q.text(2), q.text(3).empty() ? "" : q.text(3) + " County", q.text(4), q.text(5)})
    if (!part.empty()) contact += (contact.empty() ? "" : "  ·  ") + part;
  pdf.text(contact, {9.5, false, false, PdfWriter::Align::Centre, 10});
  pdf.rule();
  pdf.text(longDate(localToday()), {10.5, false, false, PdfWriter::Align::Left, 10});
  return q.text(0);
}

// The next opening day in the term calendar (today counts), in words.
std::string reportingDate(db::Connection& conn, std::int64_t schoolId) {
  // Compares the stored opening_date as text with today's "YYYY-MM-DD". That order matches
  // calendar order only while dates are stored in that form.
  db::Query q(conn, "SELECT opening_date FROM term_dates WHERE school_id = ? AND opening_date >= ? "
                    "ORDER BY opening_date LIMIT 1");
  q.bind(1, schoolId).bind(2, localToday());
  // With no opening date from today on, the letter says the date will be communicated.
  return q.next() ? longDate(q.text(0)) : std::string("to be communicated by the school");
}

// finish can fail; its error message becomes a 500 reply. Otherwise the bytes are sent as a PDF
// under the name passed through safeFileName.
Response pdfReply(PdfWriter& pdf, std::string fileName) {
  auto bytes = pdf.finish();
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  return sendDocument({"application/pdf", safeFileName(fileName), std::move(*bytes)});
}

// "Form 3" with no stream, "Form 3 West" with one.
std::string place(std::int64_t form, const std::string& stream) {
  return stream.empty() ? fmt::format("Form {}", form) : fmt::format("Form {} {}", form, stream);
}

// GET admissions/{id}/letter: for an accepted or enrolled applicant only.
Response admissionLetter(Call& call) {
  // The LEFT JOIN reads the stream of the student the application created. An application not yet
  // linked to a student still prints, with a blank stream. Filtering by school too makes another
  // school's application read as not found.
  db::Query a(call.conn,
              "SELECT a.name, a.form, a.status, a.guardian_name, a.admission_number, COALESCE(s.stream, '') "
              "FROM admissions a LEFT JOIN students s ON s.id = a.student_id WHERE a.id = ? AND a.school_id = ?");
  a.bind(1, call.ids.at(0)).bind(2, call.schoolId());
  if (!a.next()) return notFound("No such application");
  const std::string status = a.text(2);
  // Any other status, such as pending, is refused with 409 and names the current status.
  if (status != "accepted" && status != "enrolled")
    return failure(409, code::conflict,
                   fmt::format("The application is {}; a letter is given only once it is accepted", status));
  PdfWriter pdf;
  // The letterhead is drawn first and also answers the school's name used in the body. With no
  // school the half-built PDF is dropped.
  auto school = letterhead(pdf, call.conn, call.schoolId());
  if (!school) return notFound("No such school");
  const std::string name = a.text(0), stream = a.text(5);
  pdf.text("LETTER OF ADMISSION", {15, true, false, PdfWriter::Align::Centre, 14});
  pdf.paragraph(fmt::format("Dear {},", a.text(3).empty() ? "Parent/Guardian" : a.text(3)));
  pdf.paragraph(fmt::format("We are pleased to inform you that {} has been offered a place in Form {} at {}.", name,
                            a.i64(1), *school));
  pdf.labelled("Learner", name);
  if (!a.text(4).empty()) pdf.labelled("Admission number", a.text(4));
  pdf.labelled("Form", fmt::format("Form {}", a.i64(1)));
  pdf.labelled("Stream", stream.empty() ? "To be assigned on reporting" : stream);
  pdf.labelled("Reporting date", reportingDate(call.conn, call.schoolId()));
  pdf.space(8);
  pdf.paragraph("Please report on the reporting date with this letter, the learner's birth certificate, the "
                "last school report and two passport photographs.");
  pdf.space(16);
  pdf.signature("Principal — signature and school stamp");
  // The file name carries the application's id, not the learner's name.
  return pdfReply(pdf, fmt::format("Admission_Letter_{}.pdf", call.ids.at(0)));
}

// GET transfers/{id}/letter.
Response transferLetter(Call& call) {
  // The LEFT JOIN gives a blank admission number when the student row is gone. The name comes from
  // the transfer row itself.
  db::Query t(call.conn,
              "SELECT t.student_name, COALESCE(s.admission_number, ''), t.from_form, t.from_stream, t.to_form, "
              "t.to_stream, t.transfer_type, t.reason, t.created_at, t.status "
              "FROM transfers t LEFT JOIN students s ON s.id = t.student_id WHERE t.id = ? AND t.school_id = ?");
  t.bind(1, call.ids.at(0)).bind(2, call.schoolId());
  if (!t.next()) return notFound("No such transfer");
  if (t.text(9) == "cancelled")
    return failure(409, code::conflict, "The transfer was cancelled; it has no letter");
  PdfWriter pdf;
  auto school = letterhead(pdf, call.conn, call.schoolId());
  if (!school) return notFound("No such school");
  const std::string name = t.text(0), type = t.text(6);
  // Only "school_transfer" counts as leaving. Every other type gets the internal letter, with the
  // destination form and stream and a reporting date.
  const bool leaving = type == "school_transfer";
  pdf.text(leaving ? "TRANSFER LETTER" : "INTERNAL TRANSFER LETTER", {15, true, false, PdfWriter::Align::Centre, 14});
  pdf.labelled("Learner", name);
  pdf.labelled("Admission number", t.text(1));
  pdf.labelled("From", place(t.i64(2), t.text(3)));
  pdf.labelled("To", leaving ? "Another school" : place(t.i64(4), t.text(5)));
  // The first ten characters of created_at: "2026-03-09T07:41:12Z" becomes "2026-03-09", printed
  // as "9 March 2026".
  pdf.labelled("Date of transfer", longDate(t.text(8).substr(0, 10)));
  pdf.labelled("Reason", t.text(7).empty() ? "-" : t.text(7));
  if (!leaving) pdf.labelled("Reporting date", reportingDate(call.conn, call.schoolId()));
  pdf.space(8);
  pdf.paragraph(leaving
                    ? fmt::format("This is to certify that {} was a learner of {} in {} and has transferred to "
                                  "another school. We wish the learner well.",
                                  name, *school, place(t.i64(2), t.text(3)))
                    : fmt::format("This is to confirm that {} moves from {} to {}.", name,
                                  place(t.i64(2), t.text(3)), place(t.i64(4), t.text(5))));
  pdf.space(16);
  pdf.signature("Principal — signature and school stamp");
  return pdfReply(pdf, fmt::format("Transfer_Letter_{}.pdf", call.ids.at(0)));
}

}  // namespace

// Both letters need only the permission to view students.
void addLetterRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/admissions/{id}/letter", Gate::perm("students", "view"), admissionLetter);
  router.add("GET", "/edu/api/v1/transfers/{id}/letter", Gate::perm("students", "view"), transferLetter);
}

}  // namespace corvalen::server

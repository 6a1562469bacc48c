// The student register: the collection, and the leaving certificate.
#include <boost/json.hpp>
#include <cstdlib>
#include <ctime>
#include <fmt/format.h>

#include "areas/areas.hpp"
#include "documents.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

int currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// "2023-01-17" as "17 January 2023"; other text as it is.
std::string longDate(const std::string& iso) {
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return iso;
  int month = std::atoi(iso.substr(5, 2).c_str());
  int day = std::atoi(iso.substr(8, 2).c_str());
  if (month < 1 || month > 12) return iso;
  return fmt::format("{} {} {}", day, kMonths[month - 1], iso.substr(0, 4));
}

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return longDate(text);
}

Collection studentsCollection() {
  using T = FieldType;
  Collection c;
  c.path = "/edu/api/v1/students";
  c.table = "students";
  c.module = "students";
  c.fields = {
      {.name = "admission_number", .required = true, .maxLength = 40},
      {.name = "assessment_number", .maxLength = 40},
      {.name = "name", .required = true, .maxLength = 120},
      {.name = "form", .type = T::Integer, .range = {{1, 12}}, .defaultValue = std::int64_t{1}},
      {.name = "stream", .maxLength = 40},
      {.name = "is_active", .type = T::Boolean, .defaultValue = std::int64_t{1}},
      {.name = "photo_url", .maxLength = 2u << 20},  // an image data URL from the register screen
      {.name = "guardian_name", .maxLength = 120},
      {.name = "guardian_phone", .maxLength = 30},
      {.name = "guardian_email", .maxLength = 120},
      {.name = "dob", .date = true},
      {.name = "gender", .oneOf = {"M", "F"}},
      {.name = "date_enrolled", .date = true},
      {.name = "enrolled_form", .type = T::Integer, .range = {{0, 12}}},
      {.name = "enrolled_year", .type = T::Integer, .range = {{0, 2100}}},
      {.name = "expected_graduation_year", .type = T::Integer, .range = {{0, 2100}}},
  };
  c.filters = {{"class", "form", T::Integer}, {"stream", "stream", T::Text}};
  c.search = {"name", "admission_number", "assessment_number", "guardian_name", "guardian_phone"};
  c.orderBy = "name COLLATE NOCASE, id";
  // Every screen that picks a student reads the list, whatever the user's rights.
  c.listForAnyStaff = true;
  c.prepare = [](Values& v, bool creating) {
    if (!creating) return;
    // Where the enrolment form leaves them out, a student enrols in the
    // current form in the year of the enrolment date (or this year).
    if (std::get<std::int64_t>(v["enrolled_form"]) == 0) v["enrolled_form"] = v["form"];
    if (std::get<std::int64_t>(v["enrolled_year"]) == 0) {
      const auto& date = std::get<std::string>(v["date_enrolled"]);
      v["enrolled_year"] = std::int64_t{date.size() == 10 ? std::stoi(date.substr(0, 4)) : currentYear()};
    }
  };
  return c;
}

std::string text(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string{};
}

std::int64_t number(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_int64() ? v->get_int64() : v && v->is_uint64() ? static_cast<std::int64_t>(v->get_uint64()) : 0;
}

Response leavingCertificate(Call& call, const Collection& students) {
  auto student = fetchRecord(call.conn, students, call.schoolId(), call.ids.at(0));
  if (!student) return notFound("No such student");
  db::Query school(call.conn,
                   "SELECT name, motto, county, sub_county, phone, email, postal_address "
                   "FROM schools WHERE id = ?");
  school.bind(1, call.schoolId());
  if (!school.next()) return notFound("No such school");

  const std::string name = text(*student, "name");
  const std::string admission = text(*student, "admission_number");
  const std::string schoolName = school.text(0);
  PdfWriter pdf;
  pdf.heading(schoolName);
  if (!school.text(1).empty()) pdf.text("\"" + school.text(1) + "\"", {11, false, true, PdfWriter::Align::Centre, 4});
  std::string contact = school.text(6);
  for (const std::string& part : {school.text(2) + " County", school.text(4), school.text(5)})
    if (!part.empty() && part != " County") contact += (contact.empty() ? "" : "  ·  ") + part;
  pdf.text(contact, {9.5, false, false, PdfWriter::Align::Centre, 10});
  pdf.rule();
  pdf.text("SCHOOL LEAVING CERTIFICATE", {15, true, false, PdfWriter::Align::Centre, 18});

  std::int64_t enrolledForm = number(*student, "enrolled_form");
  std::int64_t form = number(*student, "form");
  std::string gender = text(*student, "gender") == "F" ? "Female" : text(*student, "gender") == "M" ? "Male" : "";
  pdf.labelled("Admission number", admission);
  pdf.labelled("Full name", name);
  if (!text(*student, "assessment_number").empty())
    pdf.labelled("Assessment number", text(*student, "assessment_number"));
  pdf.labelled("Date of birth", longDate(text(*student, "dob")));
  pdf.labelled("Gender", gender);
  pdf.labelled("Date of admission", longDate(text(*student, "date_enrolled")));
  pdf.labelled("Admitted to", enrolledForm > 0 ? fmt::format("Form {}", enrolledForm) : "");
  pdf.labelled("Class on leaving", fmt::format("Form {} {}", form, text(*student, "stream")));
  pdf.labelled("Date of leaving", today());
  pdf.space(12);
  pdf.paragraph(fmt::format(
      "This is to certify that {}, admission number {}, was a student of {} from {} until {}, "
      "when the student left the school in Form {}. During this time the student followed the "
      "school's course of study and took part in its activities.",
      name, admission, schoolName,
      text(*student, "date_enrolled").empty() ? "the date of admission" : longDate(text(*student, "date_enrolled")),
      today(), form));
  pdf.text("Principal's remarks:", {11, true, false, PdfWriter::Align::Left, 40});
  pdf.signature("Principal — signature and school stamp");
  pdf.signature("Date");
  pdf.space(16);
  pdf.text("This certificate is not valid without the school stamp.", {8.5, false, true, PdfWriter::Align::Centre, 0});

  auto bytes = pdf.finish();
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  return sendDocument({"application/pdf", "Leaving_Certificate_" + admission + ".pdf", std::move(*bytes)});
}

}  // namespace

void addStudentsArea(Router& router) {
  CollectionRef students = addCollection(router, studentsCollection());
  router.add("GET", "/edu/api/v1/students/{id}/leaving-certificate", Gate::perm("students", "view"),
             [students](Call& call) { return leavingCertificate(call, *students); });
}

}  // namespace corvalen::server

// Identifiers that ID cards, payroll and the QR lookup share.
//
// Every student has a QR identifier (students.qr_code, "STU-000123") and every
// staff member a QR identifier (staff.qr_code, "STF-000045") and an employee
// number (staff.employee_number, "EMP-0007", counted per school). The front
// office's first migration adds the columns, fills them for existing rows and
// installs triggers that fill them on every INSERT, so an area that creates
// students or staff gets them without doing anything; it may also set its own
// values (a blank one is filled in).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database.hpp"

namespace corvalen::server {

struct PersonMatch {
  enum class Kind { Student, Staff } kind = Kind::Student;
  std::int64_t id = 0;
};

// The school's student or staff member whose QR identifier, admission number
// or employee number is `text` (trimmed, any case); QR identifiers win.
std::optional<PersonMatch> findByIdentifier(db::Connection& conn, std::int64_t schoolId, std::string_view text);

// The identifiers of one person ("" when the id is unknown).
std::string studentQr(db::Connection& conn, std::int64_t studentId);
std::string staffQr(db::Connection& conn, std::int64_t staffId);
std::string employeeNumber(db::Connection& conn, std::int64_t staffId);

}  // namespace corvalen::server

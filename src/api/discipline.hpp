// Discipline cases and merits of students.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

struct DisciplineCase {
  std::uint64_t id = 0;
  std::uint64_t student_id = 0;
  std::string type;
  std::string category;  // "discipline" or "merit"
  std::string severity;  // "low", "medium" or "high"
  std::string incident_date;
  std::string description;
  std::string action_taken;
  int term = 0;  // 1 to 3, 0 when not given
  int year = 0;
  bool resolved = false;
  std::string resolved_at;
  std::uint64_t resolved_by = 0;  // staff id
  bool guardian_notified = false;
  std::string created_at;
  // The learner's name and admission number, when the server sends them.
  std::string student_name;
  std::string admission_number;

  static constexpr std::array omit_empty{"student_name", "admission_number"};
};
BOOST_DESCRIBE_STRUCT(DisciplineCase, (),
                      (id, student_id, type, category, severity, incident_date, description, action_taken, term, year,
                       resolved, resolved_at, resolved_by, guardian_notified, created_at, student_name,
                       admission_number))

// The body of create and update; keys a screen adds beyond these are dropped.
// `resolved` records a case that was settled on the spot as resolved at once;
// it is sent only when true.
struct DisciplineCaseRequest {
  std::uint64_t student_id = 0;
  std::string category;
  std::string type;
  std::string severity;
  std::string description;
  std::string incident_date;
  std::string action_taken;
  int term = 0;
  int year = 0;
  bool resolved = false;

  static constexpr std::array omit_empty{"resolved"};
};
BOOST_DESCRIBE_STRUCT(DisciplineCaseRequest, (),
                      (student_id, category, type, severity, description, incident_date, action_taken, term, year,
                       resolved))

// "student_id" only when the id is not 0.
Result<std::vector<DisciplineCase>> ListDisciplineCases(const Client& client, std::uint64_t studentId);
Status CreateDisciplineCase(const Client& client, const DisciplineCaseRequest& body);
Status UpdateDisciplineCase(const Client& client, std::uint64_t id, const DisciplineCaseRequest& body);
Status ResolveDisciplineCase(const Client& client, std::uint64_t id);
Status DeleteDisciplineCase(const Client& client, std::uint64_t id);
Status NotifyGuardian(const Client& client, std::uint64_t id);

}  // namespace corvalen::api

#include <boost/json.hpp>

#include "areas/teaching/teaching.hpp"

namespace corvalen::server::teaching {
namespace json = boost::json;

const std::vector<std::string>& tpadStandards() {
  static const std::vector<std::string> standards = {
      "Professional knowledge and application",
      "Time management",
      "Innovation and creativity in teaching",
      "Learner protection, safety, discipline and welfare",
      "Promotion of co-curricular activities",
      "Professional development",
      "Collaboration with parents, guardians and other stakeholders",
  };
  return standards;
}

const std::vector<std::string>& observationCriteria() {
  static const std::vector<std::string> criteria = {
      "Lesson planning and preparation (scheme of work, lesson plan)",
      "Introduction and set induction",
      "Mastery and presentation of content",
      "Learner involvement and participation",
      "Use of teaching and learning resources",
      "Questioning techniques and feedback",
      "Classroom management and organisation",
      "Integration of core competencies, values and PCIs",
      "Assessment for learning during the lesson",
      "Lesson conclusion and summary",
  };
  return criteria;
}

Result<json::object> bodyObject(const Call& call) {
  if (call.request.body.empty()) return fail("The request body must be a JSON object");
  json::error_code ec;
  json::value v = json::parse(call.request.body, ec);
  if (ec) return fail("The request body is not valid JSON");
  if (v.is_string()) {
    v = json::parse(v.get_string(), ec);
    if (ec) return fail("The request body's text is not valid JSON");
  }
  if (!v.is_object()) return fail("The request body must be a JSON object");
  return std::move(v.get_object());
}

bool ownerOrPrincipal(Call& call) {
  if (call.principal().isOwner) return true;
  return call.conn
      .scalar("SELECT 1 FROM staff s JOIN roles r ON r.id = s.role_id WHERE s.id = ? AND lower(r.name) = 'principal'",
              {call.principal().staffId})
      .has_value();
}

}  // namespace corvalen::server::teaching

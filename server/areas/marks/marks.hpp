// The marks area's own pieces, shared by its files: reading the sitting and
// the class a query names, the marks right, and the report card of a learner.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/performance.hpp"
#include "auth.hpp"
#include "database.hpp"
#include "envelope.hpp"
#include "router.hpp"

namespace corvalen::server::marks {

using Params = std::map<std::string, std::string, std::less<>>;

// A query value, or "" when absent.
std::string param(const Params& params, std::string_view key);

// What a missing exam type means: the term's aggregate (summaries) or the
// End Term exam (entry, report forms).
enum class NoExam { Aggregate, EndTerm };

// The sitting from texts "term", "year" and "exam type": a missing or 0 term
// or year means the school's current one. Problems go into `errors` by key.
performance::Sitting readSitting(db::Connection& conn, std::int64_t schoolId, std::string_view term,
                                 std::string_view year, std::string_view examType, NoExam noExam, FieldErrors& errors);
performance::Sitting readSitting(db::Connection& conn, std::int64_t schoolId, const Params& params, NoExam noExam,
                                 FieldErrors& errors);

// A class of the school and, optionally, one of its streams.
struct ClassPick {
  std::int64_t classId = 0;
  std::int64_t level = 0;
  std::string name;    // "Form 2"
  std::string stream;  // "" for every stream
  std::int64_t streamId = 0;
  std::string label() const { return stream.empty() ? name : name + " " + stream; }
};
// By the class's name (any letter case) and a stream name ("", "All Streams"
// or a stream of the school). Problems are recorded under "class" and "stream".
std::optional<ClassPick> findClass(db::Connection& conn, std::int64_t schoolId, std::string_view className,
                                   std::string_view stream, FieldErrors& errors);
// "Form 2 East" (a class name, then optionally a stream name); "" is nothing.
std::optional<ClassPick> findClassAndStream(db::Connection& conn, std::int64_t schoolId, std::string_view text,
                                            FieldErrors& errors);

// The active learners of a class (and stream), by name.
struct Learner {
  std::int64_t id = 0;
  std::string name;
  std::string admissionNumber;
  std::string stream;
};
std::vector<Learner> learnersOf(db::Connection& conn, std::int64_t schoolId, const ClassPick& pick);

// The marks right: the owner or an academic administrator (academic/delete)
// marks everything; a teacher marks the subjects they teach in the class (and
// stream), a class teacher every subject of their class (and stream). A class
// or stream of 0 means "any".
bool isAcademicAdmin(const auth::Principal& who);
bool maySetMarks(db::Connection& conn, const auth::Principal& who, std::int64_t subjectId, std::int64_t classId,
                 std::int64_t streamId);

// A query-value refusal as the screens' request core shows it.
Response invalidQuery(const FieldErrors& errors);

void addAcademicRoutes(Router& router);
void addReportRoutes(Router& router);
void addAnalysisRoutes(Router& router);

}  // namespace corvalen::server::marks

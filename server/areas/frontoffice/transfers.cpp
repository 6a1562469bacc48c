// Transfers: a stream change or form upgrade moves the student at once, a
// school transfer marks the student as left; each is recorded "completed".
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/frontoffice/common.hpp"
#include "areas/frontoffice/frontoffice.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;
using namespace frontoffice;

namespace {

using T = FieldType;

// The order of these columns is the order of the indexes transferJson reads, so changing one means
// changing the other.
constexpr const char* kColumns =
    "id, student_id, student_name, from_form, to_form, from_stream, to_stream, reason, transfer_type, status, "
    "transferred_by, created_at";

json::object transferJson(const db::Query& q) {
  json::object o{{"id", q.i64(0)},          {"student_id", q.i64(1)},    {"from_form", q.i64(3)},
                 {"to_form", q.i64(4)},     {"from_stream", q.text(5)},  {"to_stream", q.text(6)},
                 {"reason", q.text(7)},     {"transfer_type", q.text(8)}, {"status", q.text(9)},
                 {"transferred_by", q.i64(10)}, {"created_at", q.text(11)}};
  // student_name is left out of the reply when the stored name is empty.
  if (!q.text(2).empty()) o["student_name"] = q.text(2);
  return o;
}

// The id is matched together with the school, so another school's transfer id gives nullopt just
// as a missing one does.
std::optional<json::object> fetchTransfer(db::Connection& conn, std::int64_t schoolId, std::int64_t id) {
  db::Query q(conn, fmt::format("SELECT {} FROM transfers WHERE id = ? AND school_id = ?", kColumns));
  q.bind(1, id).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  return transferJson(q);
}

struct StudentPlace {
  std::string name;
  std::int64_t form = 0;
  std::string stream;
  bool active = false;
};

// Gives nullopt when the id is not a student of this school, whether or not that student is
// active.
std::optional<StudentPlace> placeOf(db::Connection& conn, std::int64_t schoolId, std::int64_t studentId) {
  db::Query q(conn, "SELECT name, form, stream, is_active FROM students WHERE id = ? AND school_id = ?");
  q.bind(1, studentId).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  return StudentPlace{q.text(0), q.i64(1), q.text(2), q.i64(3) != 0};
}

struct Move {
  std::int64_t studentId = 0;
  std::string type;
  // Zero and the empty string stand for the current form and stream; checkMove replaces them with
  // the student's actual place.
  std::int64_t toForm = 0;  // 0 keeps the form
  std::string toStream;     // "" keeps the stream
};

// Where the move takes the student, or the problems per field. Applies
// nothing; `from` is the student's place now.
FieldErrors checkMove(db::Connection& conn, std::int64_t schoolId, const StudentPlace& from, Move& move) {
  FieldErrors errors;
  if (!from.active) errors["student_id"] = "names a student who has left the school";
  // A school transfer keeps the student's form and gives an empty target stream, and skips the
  // class and stream checks. The only possible error for it is a student who has already left.
  if (move.type == "school_transfer") {
    move.toForm = from.form;
    move.toStream.clear();
    return errors;
  }
  // Example: a student in Form 2 East with to_form 0 and to_stream "West" becomes a move to Form 2
  // West. Form 2 must then be a class level of the school and "West" one of its streams.
  if (move.toForm == 0) move.toForm = from.form;
  if (move.toStream.empty()) move.toStream = from.stream;
  if (!conn.scalar("SELECT 1 FROM classes WHERE school_id = ? AND level = ?", {schoolId, move.toForm}))
    errors["to_form"] = "names no class of this school";
  // The stream can still be empty here only when the student had no stream and none was asked for;
  // then no stream check is made.
  if (!move.toStream.empty() &&
      !conn.scalar("SELECT 1 FROM streams WHERE school_id = ? AND name = ?", {schoolId, move.toStream}))
    errors["to_stream"] = "names no stream of this school";
  // Only when no other error was found, a move to the exact current form and stream is refused as
  // a no-op.
  if (errors.empty() && move.toForm == from.form && move.toStream == from.stream)
    errors["to_stream"] = "is where the student already is";
  return errors;
}

void applyMove(db::Connection& conn, std::int64_t schoolId, const Move& move) {
  // A school transfer only clears is_active and leaves form and stream as they were; every other
  // type writes the target form and stream.
  if (move.type == "school_transfer")
    conn.run("UPDATE students SET is_active = 0 WHERE id = ? AND school_id = ?", {move.studentId, schoolId});
  else
    conn.run("UPDATE students SET form = ?, stream = ? WHERE id = ? AND school_id = ?",
             {move.toForm, move.toStream, move.studentId, schoolId});
}

Response list(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not properly encoded");
  std::string status;
  // A missing status or "all" becomes "", which the query's (? = '' OR status = ?) treats as no
  // filter. Rows are listed newest first, with id breaking ties within the same timestamp.
  if (auto s = params->find("status"); s != params->end() && s->second != "all") status = s->second;
  json::array transfers;
  db::Query q(call.conn, fmt::format("SELECT {} FROM transfers WHERE school_id = ? AND (? = '' OR status = ?) "
                                     "ORDER BY created_at DESC, id DESC",
                                     kColumns));
  q.bind(1, call.schoolId()).bind(2, status).bind(3, status);
  while (q.next()) transfers.push_back(transferJson(q));
  return ok(json::object{{"transfers", std::move(transfers)}});
}

Response get(Call& call) {
  // ids.at(0) is the {id} segment of the route.
  auto found = fetchTransfer(call.conn, call.schoolId(), call.ids.at(0));
  return found ? ok(std::move(*found)) : notFound("No such transfer");
}

// POST transfers: checks the move, applies it and records it, in one transaction.
Response create(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  // A to_form of 0 is allowed and means the current form, as is an absent to_stream. The field
  // list is built once and shared by every call.
  static const std::vector<Field> fields = {
      {.name = "student_id", .type = T::Unsigned, .required = true},
      {.name = "to_form", .type = T::Integer, .range = {{0, 12}}},
      {.name = "to_stream", .maxLength = 40},
      {.name = "reason", .maxLength = 2000},
      {.name = "transfer_type", .required = true, .oneOf = {"stream_change", "form_upgrade", "school_transfer"}}};
  FieldErrors errors;
  auto v = readValues(fields, *body, true, errors);
  if (!v) return invalidFields(errors);
  Move move{std::get<std::int64_t>((*v)["student_id"]), std::get<std::string>((*v)["transfer_type"]),
            std::get<std::int64_t>((*v)["to_form"]), std::get<std::string>((*v)["to_stream"])};

  // The transaction is opened before the student's place is read, so the checks and the update see
  // the same row. Each early return leaves it without commit().
  db::Transaction tx(call.conn);
  auto from = placeOf(call.conn, call.schoolId(), move.studentId);
  if (!from) return invalidFields({{"student_id", "names no student of this school"}});
  errors = checkMove(call.conn, call.schoolId(), *from, move);
  if (!errors.empty()) return invalidFields(errors);
  applyMove(call.conn, call.schoolId(), move);
  // The "from" values are the place read before the move, and the "to" values are the resolved
  // targets. For a school transfer these are the old form and an empty stream. The record is
  // written as completed at once.
  call.conn.run(
      "INSERT INTO transfers (school_id, student_id, student_name, from_form, to_form, from_stream, to_stream, "
      "reason, transfer_type, status, transferred_by, created_at, completed_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'completed', ?, ?, ?)",
      {call.schoolId(), move.studentId, from->name, from->form, move.toForm, from->stream, move.toStream,
       (*v)["reason"], move.type, call.principal().staffId, utcNow(), utcNow()});
  // The new id is read before commit, straight after the insert that produced it.
  auto id = call.conn.lastInsertId();
  tx.commit();
  // The fetch runs after commit, and the 201 reply is the row just stored.
  return ok(*fetchTransfer(call.conn, call.schoolId(), id), 201);
}

// POST transfers/{id}/complete: a pending transfer's move is applied now.
Response complete(Call& call) {
  db::Transaction tx(call.conn);
  Move move;
  std::string status;
  {
    // The inner scope ends this query before the later statements run on the same connection.
    db::Query q(call.conn, "SELECT status, student_id, transfer_type, to_form, to_stream FROM transfers "
                           "WHERE id = ? AND school_id = ?");
    q.bind(1, call.ids.at(0)).bind(2, call.schoolId());
    if (!q.next()) return notFound("No such transfer");
    status = q.text(0);
    move = {q.i64(1), q.text(2), q.i64(3), q.text(4)};
  }
  // Any status other than pending gives 409, and the message names the current status.
  if (status != "pending")
    return failure(409, code::conflict, fmt::format("The transfer is {}; only a pending transfer can be completed", status));
  // The student's place is read again and the move checked again now. A move that was valid when
  // recorded can fail if the student has since left or already sits in the target.
  auto from = placeOf(call.conn, call.schoolId(), move.studentId);
  if (!from) return invalidFields({{"student_id", "names no student of this school"}});
  if (auto errors = checkMove(call.conn, call.schoolId(), *from, move); !errors.empty()) return invalidFields(errors);
  applyMove(call.conn, call.schoolId(), move);
  // The stored from form and stream are overwritten with the student's place at completion, not at
  // the time of the request.
  call.conn.run("UPDATE transfers SET status = 'completed', from_form = ?, from_stream = ?, to_form = ?, "
                "to_stream = ?, completed_at = ? WHERE id = ?",
                {from->form, from->stream, move.toForm, move.toStream, utcNow(), call.ids.at(0)});
  tx.commit();
  return ok(*fetchTransfer(call.conn, call.schoolId(), call.ids.at(0)));
}

}  // namespace

// Both reads need the students view right and both writes the students edit right.
void addTransferRoutes(Router& router) {
  const std::string base = "/edu/api/v1/transfers";
  router.add("GET", base, Gate::perm("students", "view"), list);
  router.add("POST", base, Gate::perm("students", "edit"), create);
  router.add("GET", base + "/{id}", Gate::perm("students", "view"), get);
  router.add("POST", base + "/{id}/complete", Gate::perm("students", "edit"), complete);
}

}  // namespace corvalen::server

// Sign-in, the current user, sign-out and password changes.
#include <boost/json.hpp>
#include <algorithm>
#include <cctype>

#include "areas/areas.hpp"
#include "audit.hpp"
#include "auth.hpp"
#include "envelope.hpp"
#include "fields.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

// Returns nothing when no staff row exists; a staff member with no role gets "" through COALESCE.
std::optional<json::object> staffJson(db::Connection& conn, std::int64_t staffId) {
  db::Query q(conn,
              "SELECT st.id, st.name, st.email, st.phone, COALESCE(r.name, ''), st.is_active "
              "FROM staff st LEFT JOIN roles r ON r.id = st.role_id WHERE st.id = ?");
  q.bind(1, staffId);
  if (!q.next()) return std::nullopt;
  return json::object{{"id", q.i64(0)},        {"name", q.text(1)}, {"email", q.text(2)},
                      {"phone", q.text(3)},    {"role", q.text(4)}, {"is_active", q.i64(5) != 0}};
}

// Answers an empty object when the school is missing, not an error.
json::object schoolJson(db::Connection& conn, std::int64_t schoolId) {
  db::Query q(conn,
              "SELECT id, name, county, sub_county, motto, phone, email, academic_year, "
              "current_term, logo_url FROM schools WHERE id = ?");
  q.bind(1, schoolId);
  if (!q.next()) return {};
  return json::object{{"id", q.i64(0)},           {"name", q.text(1)},     {"county", q.text(2)},
                      {"sub_county", q.text(3)},  {"motto", q.text(4)},    {"phone", q.text(5)},
                      {"email", q.text(6)},       {"academic_year", q.text(7)},
                      {"current_term", q.i64(8)}, {"logo_url", q.text(9)}};
}

json::array permissionsJson(const std::vector<auth::Permission>& list) {
  json::array out;
  // The permission's `remove` flag is sent as can_delete.
  for (const auto& p : list)
    out.push_back(json::object{{"module", p.module},
                               {"can_view", p.view},
                               {"can_create", p.create},
                               {"can_edit", p.edit},
                               {"can_delete", p.remove}});
  return out;
}

// The staff member, the school, the rights and the owner flag: the answer of
// both the sign-in and the current-user request.
json::object sessionJson(db::Connection& conn, const auth::Principal& who) {
  json::object out;
  // A staff row that is gone yields an empty staff object rather than failing the request.
  out["staff"] = staffJson(conn, who.staffId).value_or(json::object{});
  out["school"] = schoolJson(conn, who.schoolId);
  out["permissions"] = permissionsJson(who.permissions);
  out["is_owner"] = who.isOwner;
  return out;
}

// Lowercases byte by byte, so emails that differ only in ASCII case share one throttle key.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One answer for every failed sign-in, whatever was wrong.
Response refusedSignIn(std::chrono::milliseconds delay) {
  // The delay rides on the response, so blocked and failed attempts are answered only after it.
  Response r = failure(401, code::invalidCredentials, "Invalid school ID, email or password");
  r.delay = delay;
  return r;
}

// Runs in order: check the fields, check the throttle, look up and verify, report the outcome,
// then open a session.
Response login(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto schoolId = wholeMember(*body, "school_id", true);
  auto email = textMember(*body, "email");
  auto password = textMember(*body, "password");
  if (!schoolId) errors["school_id"] = schoolId.error().message;
  if (!email) errors["email"] = email.error().message;
  else if (email->empty()) errors["email"] = "is required";
  if (!password) errors["password"] = password.error().message;
  else if (password->empty()) errors["password"] = "is required";
  if (!errors.empty()) return failure(400, code::invalidField, "Sign-in details are incomplete", errors);

  auto& guard = *call.services.signIns;
  // The throttle key is school id plus lowercased email, so case variants of one email count
  // together.
  const std::string account = std::to_string(*schoolId) + ":" + lowerCase(*email);
  const std::string& address = call.request.peer;
  auto refuse = [&](std::int64_t staffId, std::chrono::milliseconds delay) {
    // Every refusal is audited; an unknown account is recorded with staff id 0.
    audit::record(call.conn, {*schoolId, staffId, "login_failed", "session", staffId,
                              json::object{{"email", *email}}, call.request.peer});
    return refusedSignIn(delay);
  };
  // A blocked account and address pair is refused before any password check, and the wait becomes
  // the delay.
  if (auto wait = guard.blocked(account, address); wait.count() > 0) return refuse(0, wait);

  std::optional<auth::Principal> who;
  std::int64_t knownStaff = 0;
  {
    db::Query q(call.conn,
                "SELECT st.id, st.password_hash FROM staff st JOIN schools sc ON sc.id = st.school_id "
                "WHERE st.school_id = ? AND st.email = ? AND st.is_active = 1");
    q.bind(1, *schoolId).bind(2, *email);
    // Inactive staff are not found by the query, so they fall to the same path as unknown
    // accounts.
    if (q.next()) {
      std::int64_t staffId = q.i64(0);
      knownStaff = staffId;
      std::string hash = q.text(1);
      if (auth::verifyPassword(hash, *password)) who = auth::Principal{staffId, *schoolId};
    } else {
      auth::verifyDummy(*password);  // the same work whether or not the account exists
    }
  }
  // A failure is reported to the guard, which returns the delay this refusal carries.
  if (!who) return refuse(knownStaff, guard.failed(account, address));
  guard.succeeded(account, address);

  // The session and its audit entry are written in one transaction.
  db::Transaction tx(call.conn);
  std::string token = auth::openSession(call.conn, who->staffId, who->schoolId);
  audit::record(call.conn, {who->schoolId, who->staffId, "login", "session", who->staffId,
                            json::object{{"email", *email}}, call.request.peer});
  tx.commit();
  Response r = ok(sessionJson(call.conn, auth::principalFor(call.conn, who->staffId, who->schoolId)));
  // The cookie's secure attribute follows whether the request was secure.
  r.headers.emplace_back("Set-Cookie", auth::sessionCookie(token, call.request.secure));
  return r;
}

Response me(Call& call) { return ok(sessionJson(call.conn, call.principal())); }

// Open to everyone: without a cookie it only expires the cookie. The audit entry needs the session
// to authenticate, but closeSession runs either way.
Response logout(Call& call) {
  if (auto token = call.request.cookie(auth::kSessionCookie)) {
    db::Transaction tx(call.conn);
    if (auto who = auth::authenticate(call.conn, call.request))
      audit::record(call.conn, {who->schoolId, who->staffId, "logout", "session", who->staffId, nullptr,
                                call.request.peer});
    auth::closeSession(call.conn, *token);
    tx.commit();
  }
  Response r = ok(json::object{{"signed_out", true}});
  r.headers.emplace_back("Set-Cookie", auth::expiredSessionCookie(call.request.secure));
  return r;
}

// Body: {"staff_id": N, "new_password": "...", "current_password": "..."}
// ("password" is read when "new_password" is absent); staff_id 0 or absent
// means oneself, and then the current password is required, so a session left
// open on a shared computer cannot take the account over. Another member's
// password needs an administrator (rbac/edit). Either way the member's other
// sessions end; the one that made the change goes on.
Response changePassword(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto staffId = wholeMember(*body, "staff_id", true);
  // "new_password" wins when both it and "password" are sent.
  auto password = textMember(*body, body->contains("new_password") ? "new_password" : "password");
  if (!staffId) errors["staff_id"] = staffId.error().message;
  if (!password) errors["new_password"] = password.error().message;
  else if (auto problem = auth::passwordProblem(*password); !problem.empty()) errors["new_password"] = problem;
  if (!errors.empty()) return failure(400, code::invalidField, "The new password was not accepted", errors);

  const auto& who = call.principal();
  // A staff_id of 0 targets oneself.
  std::int64_t target = *staffId == 0 ? who.staffId : *staffId;
  if (target == who.staffId) {
    auto current = textMember(*body, "current_password");
    if (!current || current->empty())
      return failure(400, code::invalidField, "The new password was not accepted",
                     {{"current_password", "is required to change your own password"}});
    // Wrong current passwords count as failed sign-ins of the account.
    db::Query q(call.conn, "SELECT email, password_hash FROM staff WHERE id = ?");
    q.bind(1, who.staffId);
    if (!q.next()) return notFound("No such staff member");
    // Uses the same key as login, so wrong current passwords and failed sign-ins share one
    // throttle.
    const std::string account = std::to_string(who.schoolId) + ":" + lowerCase(q.text(0));
    auto& guard = *call.services.signIns;
    Response wrong = failure(400, code::invalidField, "The current password is not correct",
                             {{"current_password", "does not match"}});
    // While blocked, the current password is not checked; the refusal just carries the wait.
    if (auto wait = guard.blocked(account, call.request.peer); wait.count() > 0) {
      wrong.delay = wait;
      return wrong;
    }
    if (!auth::verifyPassword(q.text(1), *current)) {
      wrong.delay = guard.failed(account, call.request.peer);
      return wrong;
    }
  } else if (!who.allows("rbac", "edit")) {
    return forbidden("rbac", "edit");
  }
  // Administrators reset colleagues' passwords, but the owner account answers
  // only to its owner: otherwise any administrator could take it over.
  if (target != who.staffId && !who.isOwner &&
      call.conn.scalar("SELECT owner_staff_id FROM schools WHERE id = ?", {who.schoolId}) == target)
    return failure(403, code::forbidden, "Only the owner may change the owner's password");
  db::Transaction tx(call.conn);
  // The school_id filter stops a change to staff of another school; that case shows as not found.
  auto changed = call.conn.run("UPDATE staff SET password_hash = ? WHERE id = ? AND school_id = ?",
                               {auth::hashPassword(*password), target, who.schoolId});
  if (changed == 0) return notFound("No such staff member");
  // Ends the target's other sessions but keeps the one that made the request.
  auth::endOtherSessions(call.conn, target, call.request);
  tx.commit();
  return ok(json::object{{"staff_id", target}, {"updated", true}});
}

}  // namespace

// Login and logout are open; reading oneself and changing a password need a signed-in session.
void addAuthArea(Router& router) {
  router.add("POST", "/edu/api/v1/auth/login", Gate::open(), login);
  router.add("GET", "/edu/api/v1/auth/me", Gate::signedIn(), me);
  router.add("POST", "/edu/api/v1/auth/logout", Gate::open(), logout);
  router.add("POST", "/edu/api/v1/auth/password", Gate::signedIn(), changePassword);
}

}  // namespace corvalen::server

// Timetable and attendance, and the server's event stream that the timetable
// screen listens to: one row per bound method, with its gate.
#include "api/timetable.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Registers timetable and attendance methods under the "timetable" and "attendance" modules, plus
// the ungated server event stream; no row passes a Runs value, so each method runs on a pool
// worker rather than on the calling thread.
void registerTimetableMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("GetTimetable", {},                          gated(app, "timetable", "view",   bound(app, api::GetTimetable)));
  registry.add("GetTimetableConfig", {},                    gated(app, "timetable", "view",   bound(app, api::GetTimetableConfig)));
  registry.add("UpdateTimetableConfig", {"body"},           gated(app, "timetable", "edit",   bound(app, api::UpdateTimetableConfig)));
  // Generating takes no arguments and counts as an edit, while reading the status below needs only
  // view.
  registry.add("GenerateTimetable", {},                     gated(app, "timetable", "edit",   bound(app, api::GenerateTimetable)));
  registry.add("GetTimetableStatus", {},                    gated(app, "timetable", "view",   bound(app, api::GetTimetableStatus)));
  // Clearing the whole timetable uses the "delete" action, the only delete row in this file.
  registry.add("ClearTimetable", {},                        gated(app, "timetable", "delete", bound(app, api::ClearTimetable)));
  registry.add("GetBlockTimetable", {},                     gated(app, "timetable", "view",   bound(app, api::GetBlockTimetable)));
  registry.add("UpdateTimetableSlot", {"body"},             gated(app, "timetable", "edit",   bound(app, api::UpdateTimetableSlot)));
  registry.add("UpdateDoubleLessons", {"body"},             gated(app, "timetable", "edit",   bound(app, api::UpdateDoubleLessons)));
  registry.add("GetTeacherTimetable", {"teacherId"},        gated(app, "timetable", "view",   bound(app, api::GetTeacherTimetable)));
  // A class timetable is looked up by class name and stream, the same pair the student list
  // filters on.
  registry.add("GetClassTimetable", {"className", "stream"}, gated(app, "timetable", "view",  bound(app, api::GetClassTimetable)));
  registry.add("GetSchoolTimetable", {},                    gated(app, "timetable", "view",   bound(app, api::GetSchoolTimetable)));
  registry.add("ListCustomTimetables", {},                  gated(app, "timetable", "view",   bound(app, api::ListCustomTimetables)));
  registry.add("GetCustomTimetable", {"id"},                gated(app, "timetable", "view",   bound(app, api::GetCustomTimetable)));
  registry.add("ListTeacherAvailability", {"teacherId"},    gated(app, "timetable", "view",   bound(app, api::ListTeacherAvailability)));
  registry.add("SetTeacherAvailability", {"body"},          gated(app, "timetable", "edit",   bound(app, api::SetTeacherAvailability)));

  // Attendance has its own module: a date, a form and a stream pick the sheet to read, and saving
  // a sheet counts as a create.
  registry.add("GetAttendance", {"date", "form", "stream"}, gated(app, "attendance", "view",  bound(app, api::GetAttendance)));
  registry.add("SaveAttendance", {"body"},                  gated(app, "attendance", "create", bound(app, api::SaveAttendance)));

  // The stream carries only what the signed-in school may see; no gate of its own.
  registry.add("WaitServerEvents", {"after"}, [&app](std::uint64_t after) { return app.events().wait(after); });
  // The event lambdas hold the App by reference, so the App must outlive every call made through
  // this registry; close returns nothing, so the page receives null.
  registry.add("CloseServerEvents", [&app] { app.events().close(); });
  // clang-format on
}

}  // namespace corvalen

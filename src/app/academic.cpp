// The school's structure: one row per bound method, with its gate.
#include "api/academic.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Each row gives the page's name for the method, the names of its page arguments when it takes
// any, and the handler; gated(...) attaches a module and action to the bound api operation.
void registerAcademicMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("ListClasses",             gated(app, "classes", "view",       bound(app, api::ListClasses)));
  // ListClassesAPI is registered apart from ListClasses but carries the same classes/view gate.
  registry.add("ListClassesAPI",          gated(app, "classes", "view",       bound(app, api::ListClassesAPI)));
  registry.add("CreateClass", {"name", "level"},             gated(app, "classes", "create",     bound(app, api::CreateClass)));
  registry.add("UpdateClass", {"id", "name", "level"},             gated(app, "classes", "edit",       bound(app, api::UpdateClass)));
  registry.add("DeleteClass", {"id"},             gated(app, "classes", "delete",     bound(app, api::DeleteClass)));
  // Changing which subjects a class takes counts as editing the class, so it needs classes/edit
  // and no departments permission.
  registry.add("UpdateClassSubjects", {"classId", "body"},     gated(app, "classes", "edit",       bound(app, api::UpdateClassSubjects)));

  // Streams have no module of their own; they use the classes module's view, create, edit and
  // delete actions.
  registry.add("ListStreams",             gated(app, "classes", "view",       bound(app, api::ListStreams)));
  registry.add("ListStreamsAPI",          gated(app, "classes", "view",       bound(app, api::ListStreamsAPI)));
  registry.add("CreateStream", {"name"},            gated(app, "classes", "create",     bound(app, api::CreateStream)));
  registry.add("UpdateStream", {"id", "name"},            gated(app, "classes", "edit",       bound(app, api::UpdateStream)));
  registry.add("DeleteStream", {"id"},            gated(app, "classes", "delete",     bound(app, api::DeleteStream)));

  // Subjects are gated under the departments module, not under classes.
  registry.add("ListSubjects",            gated(app, "departments", "view",   bound(app, api::ListSubjects)));
  registry.add("CreateSubject", {"body"},           gated(app, "departments", "create", bound(app, api::CreateSubject)));
  registry.add("UpdateSubject", {"id", "body"},           gated(app, "departments", "edit",   bound(app, api::UpdateSubject)));
  registry.add("DeleteSubject", {"id"},           gated(app, "departments", "delete", bound(app, api::DeleteSubject)));
  // Reading which classes take a subject needs only departments/view.
  registry.add("GetSubjectClasses", {"subjectId"},       gated(app, "departments", "view",   bound(app, api::GetSubjectClasses)));
  // Assigning a subject to classes is checked as departments/edit, not classes/edit, even though
  // it touches classes.
  registry.add("AssignSubjectToClasses", {"subjectId", "body"},  gated(app, "departments", "edit",   bound(app, api::AssignSubjectToClasses)));

  registry.add("ListDepartments",         gated(app, "departments", "view",   bound(app, api::ListDepartments)));
  registry.add("SaveDepartment", {"body"},          gated(app, "departments", "create", bound(app, api::SaveDepartment)));
  registry.add("UpdateDepartment", {"id", "body"},        gated(app, "departments", "edit",   bound(app, api::UpdateDepartment)));
  registry.add("DeleteDepartment", {"id"},        gated(app, "departments", "delete", bound(app, api::DeleteDepartment)));

  // Teachers, their assignments and exam configuration fall under the rbac module.
  registry.add("ListTeachers",            gated(app, "rbac", "view",          bound(app, api::ListTeachers)));
  registry.add("ListTeacherAssignments",  gated(app, "rbac", "view",          bound(app, api::ListTeacherAssignments)));
  // ListAssignments is a second page name for api::ListTeacherAssignments, with the same rbac/view
  // gate as the row above.
  registry.add("ListAssignments",         gated(app, "rbac", "view",          bound(app, api::ListTeacherAssignments)));
  // This form takes teacher, subject and class IDs as three arguments, while
  // CreateTeacherAssignment below takes one body.
  registry.add("CreateAssignment", {"teacherId", "subjectId", "classId"},        gated(app, "rbac", "create",        bound(app, api::CreateAssignment)));
  // The page name differs from the operation: this calls api::DeleteTeacherAssignment, the same
  // operation as the ungated row below.
  registry.add("DeleteAssignment", {"id"},        gated(app, "rbac", "delete",        bound(app, api::DeleteTeacherAssignment)));
  // The ungated forms of the two above; the server applies its own rules.
  registry.add("CreateTeacherAssignment", {"body"},                                     bound(app, api::CreateTeacherAssignment));
  // Without gated(...), no rbac/delete check runs in the app before the operation is called.
  registry.add("DeleteTeacherAssignment", {"id"},                                     bound(app, api::DeleteTeacherAssignment));

  // Listing class teachers is checked as rbac/view, but assigning or changing one below is checked
  // as classes/edit.
  registry.add("ListClassTeachers",       gated(app, "rbac", "view",          bound(app, api::ListClassTeachers)));
  registry.add("AssignClassTeacher", {"classId", "streamId", "teacherId"},      gated(app, "classes", "edit",       bound(app, api::AssignClassTeacher)));
  registry.add("UpdateClassTeacher", {"id", "teacherId"},      gated(app, "classes", "edit",       bound(app, api::UpdateClassTeacher)));

  // Term dates are read under academic/view but written under rbac/edit.
  registry.add("ListTermDates",           gated(app, "academic", "view",      bound(app, api::ListTermDates)));
  registry.add("SetTermDates", {"body"},            gated(app, "rbac", "edit",          bound(app, api::SetTermDates)));

  // Exam configurations are read and changed under rbac, not academic.
  registry.add("ListExamConfigs",         gated(app, "rbac", "view",          bound(app, api::ListExamConfigs)));
  registry.add("UpdateExamConfigs", {"body"},       gated(app, "rbac", "edit",          bound(app, api::UpdateExamConfigs)));
  // Removing an exam from the configuration is an edit of it.
  registry.add("DeleteExamConfig", {"id"},        gated(app, "rbac", "edit",          bound(app, api::DeleteExamConfig)));

  // Subject restrictions take a subjectId and are read under the timetable module; this file
  // registers no way to change them.
  registry.add("ListSubjectRestrictions", {"subjectId"}, gated(app, "timetable", "view",     bound(app, api::ListSubjectRestrictions)));
  // clang-format on
}

}  // namespace corvalen

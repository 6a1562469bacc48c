// The readings of the Teachers screen: rows from the teacher list, chip names
// and subject coverage.
import type { AcademicClass, Subject, Teacher, TeacherAssignment, TeacherListItem } from '../../bridge';

/** A list that may arrive as JSON text. */
export function listOf<T>(value: unknown): T[] {
  let v = value;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch {
      return [];
    }
  }
  return Array.isArray(v) ? (v as T[]) : [];
}

export interface TeacherRow {
  teacher: Teacher;
  assignments: TeacherAssignment[];
}

type LooseAssignment = TeacherAssignment & { TeacherID?: number; staff_id?: number };
const teacherOf = (a: LooseAssignment) => a.teacher_id ?? a.TeacherID ?? a.staff_id;

/**
 * Each item's staff record with its own assignments, else the assignment list's
 * entries for that teacher; an item without `staff` is the teacher itself.
 */
export function teacherRows(items: TeacherListItem[], all: TeacherAssignment[]): TeacherRow[] {
  return items.map((item) => {
    const teacher = item.staff ?? (item as unknown as Teacher);
    const own = item.staff ? (item.assignments ?? []).filter((a): a is TeacherAssignment => !!a) : [];
    return { teacher, assignments: own.length > 0 ? own : all.filter((a) => teacherOf(a) === teacher.id) };
  });
}

export function initials(name: string): string {
  return name ? name.slice(0, 2).toUpperCase() : '?';
}

export function chipText(a: TeacherAssignment, subjects: Subject[], classes: AcademicClass[]): string {
  const subject = a.subject?.name ?? subjects.find((s) => s.id === a.subject_id)?.name ?? `Subject #${a.subject_id}`;
  const cls = a.class?.name ?? classes.find((c) => c.id === a.class_id)?.name ?? `Class #${a.class_id}`;
  return `${subject} / ${cls}`;
}

/** "⚠ Unassigned", or the number of distinct teachers of the subject. */
export function coverage(subjectId: number, assignments: TeacherAssignment[]): string {
  const teachers = new Set(assignments.filter((a) => a.subject_id === subjectId).map((a) => teacherOf(a)));
  if (teachers.size === 0) return '⚠ Unassigned';
  return `${teachers.size} ${teachers.size === 1 ? 'teacher' : 'teachers'}`;
}

// The subjects of a class per stream, as the card shows them and the subjects
// dialog edits them.
import type { AcademicClass, ClassSubject, Stream } from '../../bridge';

export const DEFAULT_LESSONS = 5;

export interface SubjectGroup {
  title: string;
  subjects: ClassSubject[];
}

/** "Common Subjects" (stream 0) first, then each stream that has subjects, in stream-list order. */
export function subjectGroups(cls: AcademicClass, streams: Stream[]): SubjectGroup[] {
  const of = (streamId: number) => (cls.subjects ?? []).filter((s) => s.stream_id === streamId);
  const groups: SubjectGroup[] = [{ title: 'Common Subjects', subjects: of(0) }];
  for (const stream of streams) groups.push({ title: `Stream: ${stream.name}`, subjects: of(stream.id) });
  return groups.filter((g) => g.subjects.length > 0);
}

export interface Mapping {
  selected: Set<number>;
  /** Lessons per week by subject id; kept when a subject is unselected, so selecting it again restores it. */
  lessons: Map<number, number>;
}

export function mappingFor(cls: AcademicClass, streamId: number): Mapping {
  const rows = (cls.subjects ?? []).filter((s) => s.stream_id === streamId);
  return { selected: new Set(rows.map((s) => s.subject_id)), lessons: new Map(rows.map((s) => [s.subject_id, s.lessons_per_week])) };
}

export function toggleSubject({ selected, lessons }: Mapping, subjectId: number): Mapping {
  const nextSelected = new Set(selected);
  const nextLessons = new Map(lessons);
  if (nextSelected.has(subjectId)) nextSelected.delete(subjectId);
  else {
    nextSelected.add(subjectId);
    if (!nextLessons.has(subjectId)) nextLessons.set(subjectId, DEFAULT_LESSONS);
  }
  return { selected: nextSelected, lessons: nextLessons };
}

/** The body of UpdateClassSubjects: the target stream, the chosen subjects and each one's lessons per week. */
export function mappingBody(streamId: number, { selected, lessons }: Mapping) {
  const ids = [...selected];
  return {
    stream_id: streamId,
    subject_ids: ids,
    lessons_per_week: Object.fromEntries(ids.map((id) => [String(id), lessons.get(id) ?? DEFAULT_LESSONS])),
  };
}

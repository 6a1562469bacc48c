// How the timetable screen reads slots: weekday keys, captions, the lessons of
// a day with their breaks, and which slots belong to a chosen class.
import type { JsonValue } from '../../bridge';

export const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri'] as const;
export const DEFAULT_LESSONS_PER_DAY = 8;

export interface NamedRef {
  id?: number;
  name?: string;
  code?: string;
}

/** A lesson as the server sends it; either the nested or the flat keys may be present. */
export interface Slot {
  id?: number;
  day?: string;
  period?: number;
  subject?: NamedRef | null;
  subject_name?: string;
  subject_code?: string;
  subject_id?: number;
  teacher?: NamedRef | null;
  teacher_name?: string;
  form?: number | string;
  stream?: string | number;
  is_break?: boolean;
}

export interface TimetableData {
  slots: Slot[];
  streams: { id: number; name: string }[];
  subjects: { id: number; name: string }[];
}

export interface Settings {
  lessons_per_day?: number;
  short_break1_after_slot?: number;
  short_break2_after_slot?: number;
  lunch_after_slot?: number;
}

export const EMPTY_TIMETABLE: TimetableData = { slots: [], streams: [], subjects: [] };

/** A reply that came as text is JSON inside. */
export function parsed<T>(reply: JsonValue | unknown): T {
  if (typeof reply === 'string') {
    try {
      return JSON.parse(reply) as T;
    } catch {
      return null as T;
    }
  }
  return reply as T;
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export function asTimetable(reply: unknown): TimetableData {
  const data = parsed<Partial<TimetableData> | null>(reply);
  if (!data || typeof data !== 'object') return EMPTY_TIMETABLE;
  return { slots: listOf(data.slots), streams: listOf(data.streams), subjects: listOf(data.subjects) };
}

export function slotsOf(reply: unknown): Slot[] {
  const data = parsed<{ slots?: unknown } | null>(reply);
  return data && typeof data === 'object' ? listOf<Slot>(data.slots).map(withTeacherName) : [];
}

/** "MONDAY", "monday" and "Mon" all give "Mon". */
export function dayKey(day: string | undefined): string {
  const d = (day ?? '').slice(0, 3);
  return d.charAt(0).toUpperCase() + d.slice(1).toLowerCase();
}

export function subjectCaption(slot: Slot, subjects: { id: number; name: string }[] = []): string {
  return (
    slot.subject?.name ||
    slot.subject?.code ||
    slot.subject_code ||
    slot.subject_name ||
    subjects.find((s) => s.id === slot.subject_id)?.name ||
    `Subj #${slot.subject_id ?? ''}`
  );
}

/** The Class Timetable's caption: the subject's name, the timetable's name for its id, or "Subj N". */
export function classSubjectCaption(slot: Slot, subjects: { id: number; name: string }[]): string {
  return slot.subject?.name || subjects.find((s) => s.id === slot.subject_id)?.name || `Subj ${slot.subject_id ?? ''}`;
}

export function teacherCaption(slot: Slot): string {
  return slot.teacher_name || slot.teacher?.name || '';
}

export function withTeacherName(slot: Slot): Slot {
  return { ...slot, teacher_name: teacherCaption(slot) };
}

export function lessonsPerDay(settings: Settings | null | undefined): number {
  const n = settings?.lessons_per_day;
  return typeof n === 'number' && n > 0 ? n : DEFAULT_LESSONS_PER_DAY;
}

/** A column of the day: a lesson (1 upwards) or a break after a lesson. */
export type Column = { lesson: number } | { breakCaption: string; after: number };

export function dayColumns(settings: Settings | null | undefined): Column[] {
  const breaks = new Map<number, string[]>();
  const add = (after: number | undefined, caption: string) => {
    if (typeof after === 'number' && after > 0) breaks.set(after, [...(breaks.get(after) ?? []), caption]);
  };
  add(settings?.short_break1_after_slot, 'Break');
  add(settings?.short_break2_after_slot, 'Break');
  add(settings?.lunch_after_slot, 'Lunch');
  const columns: Column[] = [];
  for (let lesson = 1; lesson <= lessonsPerDay(settings); lesson++) {
    columns.push({ lesson });
    for (const caption of breaks.get(lesson) ?? []) columns.push({ breakCaption: caption, after: lesson });
  }
  return columns;
}

/** A slot's lesson number: `period`, with nothing missing read as 0. */
export function periodOf(slot: Slot): number {
  return typeof slot.period === 'number' ? slot.period : Number(slot.period ?? 0);
}

export function formMatches(slot: Slot, level: number): boolean {
  return slot.form === level || slot.form === String(level);
}

export function streamMatches(slot: Slot, streamName: string, streamId: number | undefined): boolean {
  const s = String(slot.stream ?? '');
  if (s.toLowerCase() === streamName.toLowerCase()) return true;
  return streamId !== undefined && (slot.stream === streamId || s === String(streamId));
}

/** The chosen class's and stream's slots out of the whole timetable. */
export function classStreamSlots(timetable: TimetableData, level: number, streamName: string): Slot[] {
  const streamId = timetable.streams.find((s) => s.name === streamName)?.id;
  return timetable.slots.filter((slot) => formMatches(slot, level) && streamMatches(slot, streamName, streamId));
}

/** The slot shown at a day and lesson (the last one when several match). */
export function slotAt(slots: Slot[], day: string, lesson: number): Slot | undefined {
  let found: Slot | undefined;
  for (const slot of slots) if (dayKey(slot.day) === day && periodOf(slot) === lesson) found = slot;
  return found;
}

/** "2-East" reads "Form 2 — Stream East"; only the first "-" is replaced. */
export function schoolKeyHeading(key: string): string {
  return `Form ${key.replace('-', ' — Stream ')}`;
}

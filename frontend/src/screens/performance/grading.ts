// The result screens' own readings: the client-side grade scale, the score
// colour bands, class display names, and the figures built from the server's
// summary rows.
import type { BadgeTone } from '../../components/Badge';
import type { JsonValue } from '../../bridge';

export const GRADES = ['A', 'A-', 'B+', 'B', 'B-', 'C+', 'C', 'C-', 'D+', 'D', 'D-', 'E'] as const;

/** Lower bound of each grade but E, first match wins. */
const GRADE_SCALE: [number, string][] = [
  [80, 'A'],
  [75, 'A-'],
  [70, 'B+'],
  [65, 'B'],
  [60, 'B-'],
  [55, 'C+'],
  [50, 'C'],
  [45, 'C-'],
  [40, 'D+'],
  [35, 'D'],
  [30, 'D-'],
];

/** The grade of a mark or mean; an empty cell, -1 or anything not a number is "E". */
export function gradeOf(mark: number | string | null | undefined): string {
  const value = typeof mark === 'number' ? mark : mark === '' || mark == null ? NaN : Number(mark);
  if (!Number.isFinite(value)) return 'E';
  return GRADE_SCALE.find(([from]) => value >= from)?.[1] ?? 'E';
}

/** 60 and above success, 40 and above information, lower danger. */
export function scoreTone(score: number): BadgeTone {
  if (score >= 60) return 'success';
  if (score >= 40) return 'info';
  return 'danger';
}

/** A class name without one leading "Class", "Form" or "Grade" word: "Form 2" → "2". */
export function displayName(className: string): string {
  return className.replace(/^(class|form|grade)\s+/i, '');
}

export const EXAM_TYPES: [string, string][] = [
  ['Endterm', 'End Term'],
  ['Midterm', 'Mid Term'],
  ['CAT1', 'CAT 1'],
  ['CAT2', 'CAT 2'],
  ['Opener', 'Opener'],
];
export const TERMS: [string, string][] = [
  ['1', 'Term 1'],
  ['2', 'Term 2'],
  ['3', 'Term 3'],
];

/** One row of the performance summary, as the server sends it. */
export interface SummaryRow {
  class: string;
  class_name?: string;
  stream: string;
  subject: string;
  mean_score: number;
  mean_grade: string;
  student_count: number;
}

export interface AtRiskRow {
  name: string;
  subject: string;
  class_stream: string;
  marks: number;
}

export interface RankingRow {
  rank: number;
  name: string;
  stream: string;
  mean: number;
  grade: string;
}

/** A reply that may come as JSON text: parsed first. */
export function fromReply<T>(reply: JsonValue | undefined): T | undefined {
  if (typeof reply === 'string') {
    try {
      return JSON.parse(reply) as T;
    } catch {
      return undefined;
    }
  }
  return (reply ?? undefined) as T | undefined;
}

/** A reply that should be a list; anything else is an empty one. */
export function listFrom<T>(reply: JsonValue | undefined): T[] {
  const value = fromReply<unknown>(reply);
  return Array.isArray(value) ? (value as T[]) : [];
}

export function mean(values: number[]): number {
  return values.length === 0 ? 0 : values.reduce((sum, v) => sum + v, 0) / values.length;
}

/** The distinct values in order of first appearance. */
export function distinct<T>(values: T[]): T[] {
  return [...new Set(values)];
}

/** Each class's mean of its rows' mean scores, keyed by `key`, in first-seen order. */
export function classMeans(rows: SummaryRow[], key: (row: SummaryRow) => string = (r) => r.class): Map<string, number> {
  const groups = new Map<string, number[]>();
  for (const row of rows) {
    const k = key(row);
    groups.set(k, [...(groups.get(k) ?? []), Number(row.mean_score) || 0]);
  }
  return new Map([...groups].map(([k, scores]) => [k, mean(scores)]));
}

/** The school mean: the mean of the class means, not of the rows. */
export function schoolMean(rows: SummaryRow[], key?: (row: SummaryRow) => string): number {
  return mean([...classMeans(rows, key).values()]);
}

/**
 * The class and stream a summary row's `class` names: its first two words are
 * the class, the rest the stream ("All Streams" when nothing remains).
 */
export function splitClass(text: string): { className: string; stream: string } {
  const words = text.split(/\s+/).filter(Boolean);
  const className = words.slice(0, 2).join(' ');
  const stream = words.slice(2).join(' ');
  return { className, stream: stream || 'All Streams' };
}

export function oneDecimal(value: number | null | undefined): string {
  return (Number(value) || 0).toFixed(1);
}

/** The calendar year of the computer's clock. */
export function currentYear(): number {
  return new Date().getFullYear();
}

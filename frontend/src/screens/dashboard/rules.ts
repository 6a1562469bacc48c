// The dashboard's readings: raw lists from the service, the per-class
// performance filters and colour bands.
import type { JsonValue } from '../../bridge';

/** A raw list as the service hands it on: a JSON list, or text holding one; anything else is null. */
export function rawList<T>(value: JsonValue | undefined): T[] | null {
  let parsed: unknown = value;
  if (typeof parsed === 'string') {
    try {
      parsed = JSON.parse(parsed);
    } catch {
      return null;
    }
  }
  return Array.isArray(parsed) ? (parsed as T[]) : null;
}

export interface SubjectPerformance {
  subject_name: string;
  avg_marks: number;
  color: string;
}
export interface LiveAllocation {
  teacher_name: string;
  class: string;
  subject: string;
  status: string;
}
export interface FeedEntry {
  title: string;
  time: string;
  dot: string;
}
export interface LowStockItem {
  name: string;
  category: string;
  quantity_in_stock: number;
  reorder_level: number;
}
export interface SummaryRow {
  class: string;
  subject: string;
  mean_score: number;
  mean_grade: string;
}

export type Band = 'success' | 'accent' | 'warning' | 'danger';

export function band(score: number): Band {
  if (score >= 70) return 'success';
  if (score >= 50) return 'accent';
  if (score >= 40) return 'warning';
  return 'danger';
}

const firstNumber = (text: string) => /\d+/.exec(text)?.[0] ?? null;

/** Rows of the chosen grade (by its first run of digits) and stream (the class name's ending). */
export function filterRows(rows: SummaryRow[], grade: string, stream: string): SummaryRow[] {
  const level = grade ? firstNumber(grade) : null;
  return rows.filter((r) => {
    const name = r.class ?? '';
    if (grade && (level === null ? false : firstNumber(name) !== level)) return false;
    return !stream || name.endsWith(stream);
  });
}

/** Groups by class in locale order, each group's rows lowest mean first. */
export function groupRows(rows: SummaryRow[]): [string, SummaryRow[]][] {
  const groups = new Map<string, SummaryRow[]>();
  for (const r of rows) groups.set(r.class, [...(groups.get(r.class) ?? []), r]);
  return [...groups.entries()]
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([name, list]) => [name, [...list].sort((a, b) => a.mean_score - b.mean_score)]);
}

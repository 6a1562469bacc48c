// The settings screen's checks and derivations, kept apart from its drawing.
import type { ExamConfig } from '../../bridge';

export interface TermForm {
  term: string;
  year: string;
  opening_date: string;
  closing_date: string;
}

const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;

/** The first rule a term-date form breaks, or empty when it may be saved. */
export function termFormError(f: TermForm): string {
  if (!ISO_DATE.test(f.opening_date) || !ISO_DATE.test(f.closing_date)) return 'Dates must be in YYYY-MM-DD format';
  if (!/^[1-3]$/.test(f.term)) return 'Term must be 1, 2, or 3';
  if (!/^\d{4}$/.test(f.year)) return 'Year must be a 4-digit integer';
  if (!(f.opening_date < f.closing_date)) return 'Opening date must be before closing date';
  return '';
}

/** The term and year marked as current: the first four digits of the academic year and the current term. */
export function currentTermMarker(academicYear: unknown, currentTerm: unknown): { term: number; year: number } | null {
  const year = /\d{4}/.exec(typeof academicYear === 'string' ? academicYear : String(academicYear ?? ''))?.[0];
  const term = Number(currentTerm);
  if (!year || !term) return null;
  return { term, year: Number(year) };
}

/** An exam's code: its name in lower case with everything but a-z and 0-9 removed. */
export const examCode = (name: string) => name.toLowerCase().replace(/[^a-z0-9]/g, '');

export function newExamRow(rows: ExamConfig[]): ExamConfig {
  const sort = rows.length ? Math.max(...rows.map((r) => r.sort_order)) + 1 : 1;
  return { id: 0, name: '', code: '', out_of: 100, weight: 25, calculate_aggregate: true, sort_order: sort };
}

/** The sum of the aggregate rows' weights when it is off 100 by more than 0.01, else null. */
export function weightMismatch(rows: ExamConfig[]): number | null {
  if (rows.length === 0) return null;
  const sum = rows.filter((r) => r.calculate_aggregate).reduce((total, r) => total + r.weight, 0);
  return Math.abs(sum - 100) > 0.01 ? sum : null;
}

/** A number field's value, or the fallback when it cannot be read. */
export function numberOr(text: string, fallback: number, whole = false): number {
  const n = whole ? parseInt(text, 10) : parseFloat(text);
  return Number.isFinite(n) ? n : fallback;
}

/** A term date shown as "05 Jan 2026" (en-GB), or "Not set". */
export function termDateText(value: string | undefined): string {
  if (!value) return 'Not set';
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return 'Not set';
  return d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric', timeZone: 'UTC' });
}

/** The stored date cut to its "YYYY-MM-DD" UTC form, for a date field. */
export function dateField(value: string | undefined): string {
  if (!value) return '';
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? '' : d.toISOString().slice(0, 10);
}

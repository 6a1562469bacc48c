// The small readings the students screens share. The records themselves are
// the service's (../../bridge).
import type { AcademicClass } from '../../bridge';

/** A reply that may arrive as JSON text is read as its value. */
export function parsed<T>(value: unknown): T {
  if (typeof value === 'string') {
    try {
      return JSON.parse(value) as T;
    } catch {
      return value as T;
    }
  }
  return value as T;
}

/** The display name of a form: the first class of that level, else "Class N". */
export function className(classes: Pick<AcademicClass, 'name' | 'level'>[], form: number): string {
  return classes.find((c) => c.level === form)?.name ?? `Class ${form}`;
}

/** The access code of a reply: `access_code`, else `code`; empty when neither. */
export function accessCodeOf(reply: unknown): string {
  const r = parsed<{ access_code?: unknown; code?: unknown } | null>(reply);
  if (!r || typeof r !== 'object') return '';
  const code = r.access_code || r.code;
  return code === undefined || code === null ? '' : String(code);
}


/** The UTC calendar date of a stored value as "YYYY-MM-DD", or empty when it cannot be read. */
export function dateInputValue(value: string | undefined | null): string {
  if (!value) return '';
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? '' : d.toISOString().slice(0, 10);
}

/**
 * Two-digit day, short month and the year in the given locale, or `fallback` when the
 * value is empty or unreadable. A bare date is a calendar day, so it is shown as written.
 */
export function longDate(value: string | undefined | null, locale: string, fallback: string): string {
  if (!value) return fallback;
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return fallback;
  return d.toLocaleDateString(locale, {
    day: '2-digit',
    month: 'short',
    year: 'numeric',
    ...(/^\d{4}-\d{2}-\d{2}$/.test(value) ? { timeZone: 'UTC' } : {}),
  });
}

// The register's records under their JSON keys, and the small readings the
// students screens share.

export interface Student {
  id: number;
  admission_number: string;
  assessment_number?: string;
  name: string;
  form: number;
  stream: string;
  is_active: boolean;
  photo_url?: string;
  guardian_name?: string;
  guardian_phone?: string;
  guardian_email?: string;
  dob?: string;
  gender?: string;
  date_enrolled?: string;
  enrolled_form?: number;
  enrolled_year?: number;
  expected_graduation_year?: number;
}

export interface StudentListResponse {
  students: Student[] | null;
  total_pages: number;
  total: number;
  page: number;
}

export interface SchoolClass {
  id: number;
  name: string;
  level: number;
}

export interface Stream {
  id: number;
  name: string;
}

export interface TermSubjectResult {
  subject_id: number;
  name?: string;
  marks: number;
  grade: string;
}

export interface TermResult {
  year: number;
  term: number;
  mean_score: number;
  mean_grade: string;
  subjects?: TermSubjectResult[];
}

export interface StudentPerformance {
  student_id: number;
  student_name: string;
  average: number;
  grade: string;
  rank: number;
  results?: TermResult[];
}

export interface DisciplineCase {
  id: number;
  student_id: number;
  type: string;
  category: string;
  severity: string;
  incident_date: string;
  description: string;
  action_taken: string;
  term: number;
  year: number;
  resolved: boolean;
  resolved_at?: string;
  resolved_by?: number;
  guardian_notified: boolean;
  created_at?: string;
}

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

/** A list reply, or an empty list for null and anything that is not a list. */
export function listOf<T>(value: unknown): T[] {
  const v = parsed<unknown>(value);
  return Array.isArray(v) ? (v as T[]) : [];
}

/** The display name of a form: the first class of that level, else "Class N". */
export function className(classes: SchoolClass[], form: number): string {
  return classes.find((c) => c.level === form)?.name ?? `Class ${form}`;
}

/** The access code of a reply: `access_code`, else `code`; empty when neither. */
export function accessCodeOf(reply: unknown): string {
  const r = parsed<{ access_code?: unknown; code?: unknown } | null>(reply);
  if (!r || typeof r !== 'object') return '';
  const code = r.access_code || r.code;
  return code === undefined || code === null ? '' : String(code);
}

/** Today's UTC date as "YYYY-MM-DD". */
export const todayUTC = () => new Date().toISOString().slice(0, 10);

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

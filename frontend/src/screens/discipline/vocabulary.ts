// The words of discipline and merit records, and the rules of the case list.
import type { DisciplineCase, Student } from '../../bridge';

export const CATEGORIES = [
  { value: 'discipline', label: 'Discipline', types: ['Warning', 'Detention', 'Suspension', 'Parent Meeting', 'Expulsion', 'Other'] },
  { value: 'merit', label: 'Merit / Commendation', types: ['Merit', 'Commendation', 'Academic Excellence', 'Sports Achievement', 'Community Service', 'Other'] },
] as const;

export const typesOf = (category: string): readonly string[] => CATEGORIES.find((c) => c.value === category)?.types ?? [];

/** Every type once, discipline types first, for the type filter. */
export const ALL_TYPES = [...new Set(CATEGORIES.flatMap((c) => c.types))];

export const SEVERITIES: Record<string, string> = { low: 'Low', medium: 'Medium', high: 'High' };
export const severityLabel = (severity: string) => SEVERITIES[severity] ?? 'Low';

export const TYPE_COLOURS: Record<string, string> = {
  Warning: '#d29922',
  Detention: '#f0883e',
  Suspension: '#f85149',
  'Parent Meeting': '#58a6ff',
  Expulsion: '#da3633',
  Merit: '#3fb950',
  Commendation: '#56d364',
  'Academic Excellence': '#bc8cff',
  'Sports Achievement': '#39c5cf',
  'Community Service': '#a5d6ff',
  Other: '#8b949e',
};

/**
 * A case's learner: as the case names it (any learner of the register), else as the
 * loaded students do; empty texts when neither knows the learner.
 */
export function studentOf(c: DisciplineCase, students: Map<number, Student>): { name: string; admission_number: string } {
  if (c.student_name) return { name: c.student_name, admission_number: c.admission_number ?? '' };
  const s = students.get(c.student_id);
  return { name: s?.name ?? '', admission_number: s?.admission_number ?? '' };
}

/** The cases a type filter ("all" or a type) and a search text let through. */
export function visibleCases(cases: DisciplineCase[], students: Map<number, Student>, typeFilter: string, search: string): DisciplineCase[] {
  const needle = search.toLowerCase();
  return cases.filter((c) => {
    if (typeFilter !== 'all' && c.type !== typeFilter) return false;
    if (!needle) return true;
    const s = studentOf(c, students);
    const haystack = [c.description, c.type, c.category, s.name, s.admission_number].join(' ');
    return haystack.toLowerCase().includes(needle);
  });
}

export interface CaseStats {
  total: number;
  unresolved: number;
  merits: number;
  currentTerm: number;
}

export function caseStats(cases: DisciplineCase[]): CaseStats {
  const term = cases[0]?.term;
  return {
    total: cases.length,
    unresolved: cases.filter((c) => !c.resolved).length,
    merits: cases.filter((c) => c.category === 'merit').length,
    currentTerm: cases.length === 0 ? 0 : cases.filter((c) => c.term === term).length,
  };
}

/** The incident date as a local calendar date in the web view's default format. */
export function incidentDate(value: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(value ?? '');
  if (!m) return value ? value : '-';
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).toLocaleDateString();
}

// The attendance register as the screen reads it: counters of saved marks,
// and one row per learner, present unless the day's record says absent.
import type { JsonValue } from '../../bridge';

export const ALL_STREAMS = 'All Streams';

export interface Row {
  id: number;
  name: string;
  admission: string;
  form: number | string;
  stream: string;
  present: boolean;
}

export interface Register {
  total: number;
  present: number;
  absent: number;
  rows: Row[];
}

type Loose = Record<string, JsonValue | undefined>;

const num = (v: JsonValue | undefined) => (typeof v === 'number' ? v : 0);
const text = (...values: (JsonValue | undefined)[]) => {
  for (const v of values) if (typeof v === 'string' || typeof v === 'number') return String(v);
  return '';
};

/** A reply without `attendance_map` is not a register: it fails like a failed load. */
export function readRegister(reply: JsonValue): Register {
  const data = (typeof reply === 'string' ? JSON.parse(reply) : reply) as Loose | null;
  const map = data?.attendance_map;
  if (!data || typeof data !== 'object' || !map || typeof map !== 'object' || Array.isArray(map))
    throw new Error('The register came without its attendance map');
  const marks = map as Record<string, JsonValue | undefined>;
  const students = Array.isArray(data.students) ? (data.students as Loose[]) : [];
  return {
    total: num(data.total_students),
    present: num(data.present),
    absent: num(data.absent),
    rows: students.map((s) => {
      const id = Number(s.id ?? s.ID ?? 0);
      return {
        id,
        name: text(s.name, s.Name),
        admission: text(s.admission_number, s.adm),
        form: text(s.form, s.Form),
        stream: text(s.stream, s.Stream),
        present: marks[String(id)] !== false,
      };
    }),
  };
}

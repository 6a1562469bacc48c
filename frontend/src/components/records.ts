// Reading the loosely typed replies of the teaching screens. The server hands
// them on raw, so a reply may arrive as an object, as JSON text or as bytes,
// and a record's keys may be snake_case or capitalised (`week_no` or `WeekNo`,
// `id` or `ID`). Screens read every member through these helpers.

export type Rec = Record<string, unknown>;

/**
 * A raw reply as a value: nothing, or the text "null" (after trimming), is
 * undefined; bytes are UTF-8 text; text is parsed as JSON, and text that is
 * not JSON is raised as an error whose message is the text itself.
 */
export function readRaw(reply: unknown): unknown {
  if (reply === null || reply === undefined) return undefined;
  let value = reply;
  // Bytes from any realm (a typed array or a buffer of another window is not instanceof this one's).
  const tag = Object.prototype.toString.call(value);
  if (tag === '[object ArrayBuffer]' || ArrayBuffer.isView(value)) value = new TextDecoder('utf-8').decode(value as ArrayBuffer);
  if (typeof value !== 'string') return value;
  const text = value.trim();
  if (text === '' || text === 'null') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(text || 'Invalid response from backend');
  }
}

/** The capitalised form of a snake_case key: `week_no` → `WeekNo`, `id` → `ID`, `observer_id` → `ObserverID`. */
export function capitalised(key: string): string {
  return key
    .split('_')
    .map((part) => (part === 'id' ? 'ID' : part.charAt(0).toUpperCase() + part.slice(1)))
    .join('');
}

const empty = (v: unknown) => v === undefined || v === null || v === '';

/** A member by its snake_case key or, when that is absent or empty, by its capitalised form. */
export function field(rec: unknown, key: string): unknown {
  if (!rec || typeof rec !== 'object') return undefined;
  const r = rec as Rec;
  const own = r[key];
  return empty(own) ? r[capitalised(key)] : own;
}

export function text(rec: unknown, key: string, fallback = ''): string {
  const v = field(rec, key);
  return empty(v) ? fallback : String(v);
}

export function num(rec: unknown, key: string, fallback = 0): number {
  const v = field(rec, key);
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
}

export function flag(rec: unknown, key: string): boolean {
  const v = field(rec, key);
  return v === true || v === 1 || v === 'true';
}

export function list(rec: unknown, key?: string): Rec[] {
  const v = key === undefined ? rec : field(rec, key);
  return Array.isArray(v) ? (v.filter((x) => x && typeof x === 'object') as Rec[]) : [];
}

/** The name of a nested {name} member (`subject`, `class`, …), or the fallback. */
export function nameOf(rec: unknown, key: string, fallback = ''): string {
  return text(field(rec, key), 'name', fallback);
}

/** "12 Feb 2026" (day, abbreviated month, year, en-GB), or the fallback for no date. */
export function longDate(value: string, fallback = '—'): string {
  const d = parseDay(value);
  return d ? d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' }) : fallback;
}

/** "12 Feb" (day and abbreviated month, en-GB). */
export function shortDate(value: string): string {
  const d = parseDay(value);
  return d ? d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short' }) : '';
}

// "YYYY-MM-DD" as that local day (never shifted by the time zone); other texts as Date parses them.
function parseDay(value: string): Date | null {
  if (!value) return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  const d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** The term a new record defaults to: January–April 1, May–August 2, September–December 3. */
export function defaultTerm(when: Date = new Date()): number {
  const month = when.getMonth() + 1;
  return month >= 9 ? 3 : month >= 5 ? 2 : 1;
}

// How the returns screens read what the service hands them: raw replies that
// may arrive as objects, JSON text or bytes, and the KNEC achievement bands.
import type { KNECBand } from '../../bridge';

/**
 * One rule for every raw reply: nothing or the text "null" is no value, bytes
 * are UTF-8 text, text is parsed as JSON (text that is not JSON is raised as
 * an error carrying that text), objects are used as they are.
 */
export function readRaw(reply: unknown): unknown {
  if (reply === null || reply === undefined) return null;
  let value: unknown = reply;
  if (ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === "[object ArrayBuffer]")
    value = new TextDecoder().decode(value as ArrayBuffer);
  if (typeof value === 'string') {
    const text = value.trim();
    if (text === '' || text === 'null') return null;
    try {
      return JSON.parse(text);
    } catch {
      throw new Error(value || 'Invalid response from backend');
    }
  }
  return value;
}

/** The reply as an object, or null when it is anything else. */
export function readObject(reply: unknown): Record<string, unknown> | null {
  const value = readRaw(reply);
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export const DEFAULT_BANDS: KNECBand[] = [
  { code: 'EE', label: 'Exceeding Expectations', min_percent: 80, max_percent: 100 },
  { code: 'ME', label: 'Meeting Expectations', min_percent: 60, max_percent: 79 },
  { code: 'AE', label: 'Approaching Expectations', min_percent: 40, max_percent: 59 },
  { code: 'BE', label: 'Below Expectations', min_percent: 0, max_percent: 39 },
];

/** The band code of a shown value: the first band holding it (both bounds in), else "—". */
export function achievementBand(shown: string | number | null | undefined, bands?: KNECBand[] | null): string {
  if (shown === null || shown === undefined || (typeof shown === 'string' && shown.trim() === '')) return '—';
  const value = Number(shown);
  if (!Number.isFinite(value) || value < 0) return '—';
  const table = bands && bands.length > 0 ? bands : DEFAULT_BANDS;
  const band = table.find((b) => b.min_percent <= value && value <= b.max_percent);
  return band ? band.code : '—';
}

/** The text of a value for a line of the screen ("" for none). */
export function shown(value: unknown): string {
  if (value === null || value === undefined) return '';
  return typeof value === 'string' ? value : typeof value === 'number' || typeof value === 'boolean' ? String(value) : JSON.stringify(value);
}

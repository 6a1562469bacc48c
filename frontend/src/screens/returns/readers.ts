// How the returns screens read what the service hands them: raw replies that
// may arrive as objects, JSON text or bytes, and the KNEC achievement bands.
import type { KNECBand } from '../../bridge';
import { readRaw as readReply } from '../../components/records';

/** A raw reply as a value (the shared reading), with null for no value. */
export function readRaw(reply: unknown): unknown {
  return readReply(reply) ?? null;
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

// The QR lookup's reply as the screens read it (the service hands it on raw,
// possibly as JSON text).
import type { JsonValue } from '../../bridge';

export interface LookupResult {
  found?: boolean;
  type?: string;
  name?: string;
  detail?: string;
  qr?: string;
  admission_number?: string;
  description?: string;
}

export function readLookup(reply: JsonValue | undefined): LookupResult | null {
  let value: unknown = reply;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as LookupResult) : null;
}

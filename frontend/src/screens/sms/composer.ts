// The composer's fixed vocabulary and the live preview's arithmetic.
import type { JsonValue } from '../../bridge';

export const GROUPS = ['all_arrears', 'critical', 'form4', 'partial'] as const;
export const TONES = ['polite', 'firm', 'urgent'] as const;
export const PLACEHOLDERS = ['{student_name}', '{guardian_name}', '{amount_owed}', '{form_stream}'] as const;
export const DEFAULT_TEMPLATE =
  'Dear {guardian_name}, kindly note that {student_name} ({form_stream}) has an outstanding fee balance of KES {amount_owed}. Please pay via M-Pesa.';

export const PROVIDERS = [
  { value: 'africastalking', label: "Africa's Talking" },
  { value: 'twilio', label: 'Twilio' },
  { value: 'local_sim', label: 'Local SIM Card (Modem)' },
  { value: 'log_only', label: 'Log Only (Simulation)' },
] as const;
export const BAUD_RATES = [9600, 19200, 38400, 57600, 115200] as const;

/** "all_arrears" -> "All Arrears": the first "_" becomes a space, each word capitalised. */
export function caption(value: string): string {
  return value
    .replace('_', ' ')
    .split(' ')
    .map((w) => (w ? w[0].toUpperCase() + w.slice(1) : w))
    .join(' ');
}

export const SAMPLE = { guardian: 'Mrs. Jane Wanjiku', student: 'Brian Kamau', formStream: 'Form 3 East', amount: '12,000' };

export function preview(template: string): string {
  return template
    .split('{guardian_name}').join(SAMPLE.guardian)
    .split('{student_name}').join(SAMPLE.student)
    .split('{form_stream}').join(SAMPLE.formStream)
    .split('{amount_owed}').join(SAMPLE.amount);
}

/** Message parts of a text: 160 characters each, an empty text none. */
export function smsParts(text: string): number {
  return Math.ceil(text.length / 160);
}

/** The provider settings as the screen edits them: the overview's config object, or an empty one. */
export type ProviderConfig = { [key: string]: JsonValue | undefined };

export function providerOf(config: ProviderConfig): string {
  return typeof config.provider === 'string' && config.provider ? config.provider : 'log_only';
}

export function baudOf(config: ProviderConfig): number {
  return typeof config.modem_baud === 'number' && config.modem_baud > 0 ? config.modem_baud : 9600;
}

export function asConfig(value: JsonValue | undefined): ProviderConfig {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? { ...(value as ProviderConfig) } : {};
}

/** A date and time on the user's clock. */
export function localDateTime(text: string): string {
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? text : d.toLocaleString();
}

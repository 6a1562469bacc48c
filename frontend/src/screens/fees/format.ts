// The small readings the fee screens share: money formats, method labels and
// badges, dates, and the CSV text the page builds itself.

/**
 * Arrears from earlier terms and this term's fee, from a student's standing (missing
 * figures count 0); the fee screens and the accounting payment dialog show these.
 */
export function splitStanding(s: { balance?: number; total_paid?: number; total_expected?: number }) {
  const B = s.balance ?? 0;
  const P = s.total_paid ?? 0;
  const E = s.total_expected ?? 0;
  return { arrears: Math.max(0, B - (E - P)), termFee: Math.min(E, B), totalDue: B };
}

/** "KES 1,500" in the web view's default number format; missing shows as 0. */
export function kes(value: number | null | undefined): string {
  const n = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return `KES ${n.toLocaleString()}`;
}

/** Whole shillings grouped the Kenyan English way (reconciliation screen). */
export function wholeKES(value: unknown): string {
  const n = typeof value === 'number' ? value : Number(value);
  if (value === null || value === undefined || value === '' || !Number.isFinite(n)) return '0';
  return Math.round(n).toLocaleString('en-KE');
}

export interface MethodBadge {
  label: string;
  colour: string;
}

const BADGES: Record<string, MethodBadge> = {
  MPesa: { label: 'M-Pesa', colour: '#28a745' },
  'M-Pesa': { label: 'M-Pesa', colour: '#28a745' },
  MPESA: { label: 'M-Pesa', colour: '#28a745' },
  Cash: { label: 'Cash', colour: '#ffc107' },
  'Bank Transfer': { label: 'Bank Transfer', colour: '#007bff' },
  Cheque: { label: 'Cheque', colour: '#6c757d' },
};

/** The fee screen's badge: an exact, case-sensitive match, else "Other". */
export function methodBadge(method: string): MethodBadge {
  return BADGES[method] ?? { label: 'Other', colour: '#6c757d' };
}

const METHOD_LABELS: Record<string, string> = {
  mpesa: 'M-Pesa',
  bank_transfer: 'Bank Transfer',
  bank: 'Bank Transfer',
  cash: 'Cash',
  cheque: 'Cheque',
};

/** The reconciliation's method codes as people read them. */
export function methodLabel(code: string): string {
  return METHOD_LABELS[code] ?? code;
}

const pad = (n: number) => String(n).padStart(2, '0');
const isoDate = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** Today in the user's own calendar, "YYYY-MM-DD". */
export function localToday(now = new Date()): string {
  return isoDate(now);
}

/** The first day of this month in the user's own calendar. */
export function localMonthStart(now = new Date()): string {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-01`;
}

/** A timestamp as a local date, or `empty` when there is none or it does not read. */
export function localDate(text: string | null | undefined, empty = '-'): string {
  if (!text) return empty;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? empty : d.toLocaleDateString();
}

/** One CSV cell: always quoted, inner quotes doubled. */
export function csvCell(value: unknown): string {
  return `"${String(value ?? '').replace(/"/g, '""')}"`;
}

export function csvText(rows: unknown[][]): string {
  return rows.map((row) => row.map(csvCell).join(',')).join('\n');
}

/** Offers a text the page built as a file download. */
export function offerDownload(text: string, name: string, type = 'text/csv'): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

/** A capital first letter, underscores as spaces ("insufficient_funds" -> "Insufficient funds"). */
export function statusLabel(status: string): string {
  const text = status.replace(/_/g, ' ');
  return text ? text[0].toUpperCase() + text.slice(1) : text;
}

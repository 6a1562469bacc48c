// The Accounting screens' shared formats: money, dates and status badges.

/** "KES 12,346": rounded to whole shillings, grouped in the page's locale. */
export function money(value: number | undefined | null): string {
  return `KES ${Math.round(value ?? 0).toLocaleString()}`;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** A day as "05 Mar 2026"; "YYYY-MM-DD" is read as that calendar day, timestamps in local time; missing is "—". */
export function shortDate(text: string | undefined | null): string {
  if (!text) return '—';
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const when = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(text);
  if (Number.isNaN(when.getTime())) return text;
  return `${String(when.getDate()).padStart(2, '0')} ${MONTHS[when.getMonth()]} ${when.getFullYear()}`;
}

/** "05 Mar 2026, 14:07" in local time. */
export function dateTime(text: string | undefined | null): string {
  if (!text) return '—';
  const when = new Date(text.length === 10 ? `${text}T00:00:00` : text);
  if (Number.isNaN(when.getTime())) return text;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${shortDate(text.length === 10 ? text : when.toISOString())}, ${pad(when.getHours())}:${pad(when.getMinutes())}`;
}

export const STATUS_COLOURS: Record<string, string> = {
  draft: '#6b7280',
  sent: '#3b82f6',
  partially_paid: '#f59e0b',
  paid: '#10b981',
  overdue: '#ef4444',
  cancelled: '#6b7280',
  pending: '#f59e0b',
  approved: '#3b82f6',
  rejected: '#ef4444',
  confirmed: '#10b981',
};

export function StatusBadge({ status }: { status: string | undefined }) {
  const text = status ?? '';
  const colour = STATUS_COLOURS[text] ?? '#6b7280';
  return (
    <span className="acc-badge" style={{ color: colour, background: `${colour}22` }}>
      {text.charAt(0).toUpperCase() + text.slice(1)}
    </span>
  );
}

/** The chosen day at midnight UTC as an RFC 3339 timestamp, as the service's bodies carry dates. */
export function dayStamp(day: string): string {
  return `${day}T00:00:00Z`;
}

/** A number field's text as a decimal: empty (or not a number) is 0. */
export function decimal(text: string): number {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : 0;
}

// Dates a user picks are local calendar days: in Kenya (UTC+3) the UTC date is
// still yesterday until 03:00, so a default from toISOString() would be wrong.

/** The local calendar day of `when` (now by default) as "YYYY-MM-DD". */
export function localDate(when: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${when.getFullYear()}-${pad(when.getMonth() + 1)}-${pad(when.getDate())}`;
}

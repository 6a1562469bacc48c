import type { PayrollEntry } from '../../bridge';

export const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

/** "KES " and the value in the default number format; a sign goes before "KES". */
export function kes(value: number | undefined | null, sign: '' | '+' | '-' = ''): string {
  return `${sign}KES ${(value ?? 0).toLocaleString()}`;
}

export const allowancesOf = (e: PayrollEntry) => (e.gross_pay ?? 0) - (e.basic_salary ?? 0);
export const deductionsOf = (e: PayrollEntry) => (e.gross_pay ?? 0) - (e.net_pay ?? 0);

export function payrollSummary(entries: PayrollEntry[]) {
  const sum = (f: (e: PayrollEntry) => number) => entries.reduce((total, e) => total + f(e), 0);
  return {
    gross: sum((e) => e.gross_pay ?? 0),
    deductions: sum(deductionsOf),
    net: sum((e) => e.net_pay ?? 0),
    entries: entries.length,
    paid: entries.filter((e) => e.status === 'paid').length,
  };
}

export const statusTone = (status: string) => (status === 'paid' ? 'success' : status === 'pending' ? 'warning' : 'info');

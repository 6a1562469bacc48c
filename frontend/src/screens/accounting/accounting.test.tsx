import { describe, expect, it } from 'vitest';
import type { BankTransaction, JournalEntry, JournalLine } from '../../bridge';
import { money, shortDate } from './formats';
import { entryLines } from './JournalEntryDialog';
import { candidates } from './ReceivablesTabs';

const line = (debit: number, credit: number): JournalLine => ({
  id: 0, account_id: 1, account_code: '', account_name: '', description: '', debit_amount: debit, credit_amount: credit,
});
const entry = (id: number, lines: JournalLine[]) => ({ id, lines }) as JournalEntry;
const bank = (amount: number, type: string) => ({ id: 1, amount, type }) as BankTransaction;

describe('accounting formats', () => {
  it.each([
    [1234.5, 'KES 1,235'],
    [undefined, 'KES 0'],
    [-20.4, 'KES -20'],
  ])('money(%s) is %s', (value, text) => {
    expect(money(value)).toBe(text);
  });

  it('shows a calendar day as that day, whatever the time zone', () => {
    expect(shortDate('2026-03-05')).toBe('05 Mar 2026');
    expect(shortDate('')).toBe('—');
  });
});

describe('manual journal lines', () => {
  it('sends only lines with an account, empty amounts as 0', () => {
    expect(
      entryLines([
        { account_id: 3, description: 'Cash', debit: '1500.50', credit: '' },
        { account_id: 0, description: 'left on Account', debit: '9', credit: '' },
        { account_id: 7, description: '', debit: '', credit: '1500.5' },
      ]),
    ).toEqual([
      { account_id: 3, description: 'Cash', debit_amount: 1500.5, credit_amount: 0 },
      { account_id: 7, description: '', debit_amount: 0, credit_amount: 1500.5 },
    ]);
  });
});

describe('bank line candidates', () => {
  const entries = [entry(1, [line(500, 0), line(0, 500)]), entry(2, [line(0, 700), line(700, 0)]), entry(3, [])];
  it.each([
    ['credit', 500, [1]],
    ['debit', 700, [2]],
    ['credit', 900, []],
    ['', 500, []],
  ])('a %s line of %d matches entries %j', (type, amount, ids) => {
    expect(candidates(entries, bank(amount, type)).map((e) => e.id)).toEqual(ids);
  });
});

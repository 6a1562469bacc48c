import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { BankTransaction, JournalEntry, JournalLine, Student } from '../../bridge';
import { installFakeBridge } from '../../test/fakeBridge';
import { money, shortDate } from './formats';
import { entryLines } from './JournalEntryDialog';
import { candidates } from './ReceivablesTabs';
import { ReceivePaymentDialog } from './ReceivePaymentDialog';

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

describe('receive payment dialog', () => {
  const amina: Student = { id: 7, admission_number: '4100', name: 'Amina Wanjiku', form: 2, stream: 'East', is_active: true };
  const choose = async () => {
    render(<ReceivePaymentDialog accounts={[]} onClose={() => {}} onSaved={() => {}} />);
    await userEvent.type(screen.getByLabelText('Student'), 'amina');
    await userEvent.click(await screen.findByRole('button', { name: /Amina Wanjiku/ }));
  };
  const amount = () => (screen.getByLabelText('Amount Received') as HTMLInputElement).value;

  it('shows the chosen student\'s standing and offers the balance as the amount', async () => {
    const bridge = installFakeBridge({
      ListAccounts: () => [],
      ListStudents: () => ({ students: [amina], total_pages: 1, total: 1, page: 1 }),
      GetStudentFeeStanding: () => ({ student_id: 7, student_name: 'Amina Wanjiku', balance: 25000, total_paid: 10000, total_expected: 30000 }),
    });
    await choose();
    const panel = await screen.findByLabelText('Fee standing');
    expect(Array.from(panel.querySelectorAll('dd')).map((d) => d.textContent)).toEqual(
      [5000, 25000, 30000, 25000].map((n) => money(n)),
    );
    expect(amount()).toBe('25000');
    expect(bridge.callsOf('GetStudentFeeStanding')).toEqual([[7]]);
    await userEvent.click(screen.getByRole('button', { name: 'Change student' }));
    expect(screen.queryByLabelText('Fee standing')).toBeNull();
  });

  it('shows no standing when it cannot be read, and leaves the amount alone', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeBridge({
      ListAccounts: () => [],
      ListStudents: () => ({ students: [amina], total_pages: 1, total: 1, page: 1 }),
      GetStudentFeeStanding: () => {
        throw 'permission denied: fees/view';
      },
    });
    await choose();
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith('GetStudentFeeStanding error:', 'permission denied: fees/view'));
    expect(screen.queryByLabelText('Fee standing')).toBeNull();
    expect(amount()).toBe('');
    expect(within(document.body).getByText(/Amina Wanjiku \(4100\)/)).toBeTruthy();
  });
});

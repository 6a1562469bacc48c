import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import type { ArrearRow } from '../../bridge';
import { ArrearsScreen, arrearsCSV, reminderText, searchArrears } from './ArrearsScreen';
import { BursariesScreen } from './BursariesScreen';
import { FeeManagementScreen, readMatch } from './FeeManagementScreen';
import { localMonthStart, localToday, methodBadge, methodLabel, splitStanding, wholeKES } from './format';
import { MpesaScreen } from './MpesaScreen';
import { ReconciliationScreen } from './ReconciliationScreen';

const viewOnly = [perm('fees', true, false)];
const full = [perm('fees', true, true), perm('sms', true, true)];

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
});

describe('fee readings', () => {
  it.each([
    [{ balance: 25000, total_paid: 10000, total_expected: 30000 }, { arrears: 5000, termFee: 25000, totalDue: 25000 }],
    [{ balance: 8000, total_paid: 10000, total_expected: 30000 }, { arrears: 0, termFee: 8000, totalDue: 8000 }],
    [{}, { arrears: 0, termFee: 0, totalDue: 0 }],
  ])('splits standing %j', (standing, split) => expect(splitStanding(standing)).toEqual(split));

  it('reads matches under either spelling and badges methods case-sensitively', () => {
    expect(readMatch({ ID: 3, Name: 'Amani', adm: '4100' })).toEqual({ id: 3, name: 'Amani', admission: '4100' });
    expect(['MPESA', 'M-Pesa', 'mpesa', 'Cash', 'Bursary'].map((m) => methodBadge(m).label)).toEqual(['M-Pesa', 'M-Pesa', 'Other', 'Cash', 'Other']);
    expect(['bank', 'bank_transfer', 'mpesa', 'card'].map(methodLabel)).toEqual(['Bank Transfer', 'Bank Transfer', 'M-Pesa', 'card']);
    expect([wholeKES(1234.6), wholeKES(undefined), wholeKES('x')]).toEqual([(1235).toLocaleString('en-KE'), '0', '0']);
  });

  it('takes the reconciliation dates from the local calendar', () => {
    // 00:30 on the 1st in Nairobi is still the 31st in UTC.
    const justAfterMidnight = new Date(2026, 2, 1, 0, 30);
    expect(localMonthStart(justAfterMidnight)).toBe('2026-03-01');
    expect(localToday(justAfterMidnight)).toBe('2026-03-01');
  });
});

const row = (over: Partial<ArrearRow>): ArrearRow => ({
  student_id: 1,
  name: 'Amani Otieno',
  admission_number: '4100',
  form: 2,
  stream: 'East',
  guardian_name: 'Mrs. Jane "JJ" Otieno',
  guardian_phone: '0712000001',
  outstanding: 1500,
  ...over,
});

describe('arrears', () => {
  it('searches guardians too and exports only what is shown, quoted, two decimals', () => {
    const rows = [row({}), row({ student_id: 2, name: 'Brian', guardian_name: 'Mr. Kamau', admission_number: '4101' })];
    const shown = searchArrears(rows, 'kamau');
    expect(shown.map((r) => r.name)).toEqual(['Brian']);
    expect(arrearsCSV([rows[0]])).toBe(
      '"Admission","Name","Form","Stream","Guardian","Phone","Outstanding (KES)"\n' +
        '"4100","Amani Otieno","2","East","Mrs. Jane ""JJ"" Otieno","0712000001","1500.00"',
    );
  });

  it('writes the reminder with or without a stream', () => {
    expect(reminderText(row({ stream: '' }), 2026, 2)).toContain('Amani Otieno (Form 2) has an outstanding fee balance of KES 1,500 as of 2026 Term 2.');
    expect(reminderText(row({}), 2026, 2)).toMatch(/^Dear Mrs\. Jane "JJ" Otieno, Amani Otieno \(Form 2 East\)/);
  });

  it('offers Remind only for a phone and the right to send', async () => {
    const reply = { arrears: [row({}), row({ student_id: 2, guardian_phone: '' })], total: 3000, defaulters: 2 };
    await renderScreen(ArrearsScreen, full, { ListArrears: () => reply });
    expect(screen.getAllByText('Remind')).toHaveLength(1);
    expect(screen.getByText('—')).toBeTruthy();
    expect(screen.getByText('Reachable by SMS').previousSibling?.textContent).toBe('1');
  });

  it('offers Remind only with the right the send is gated by (sms/edit)', async () => {
    const reply = { arrears: [row({})], total: 1500, defaulters: 1 };
    const createOnly = { ...perm('sms', true), can_create: true };
    await renderScreen(ArrearsScreen, [perm('fees', true, true), createOnly], { ListArrears: () => reply });
    expect(screen.queryByText('Remind')).toBeNull();
  });
});

describe('fee management', () => {
  it('loads summary, first page and term fees, and sends the payment the screen built', async () => {
    const bridge = await renderScreen(FeeManagementScreen, full, {
      GetFeeSummary: () => ({ total_collected: 10, total_expected: 20, outstanding: 10, today_collections: 5 }),
      ListFees: () => ({ fees: [{ id: 1, student_id: 2, student: { id: 2, name: '', form: 0, stream: '' }, paid_amount: 10, payment_method: 'card', balance: 0 }] }),
      ListTermFees: () => [],
      SearchStudentsForFee: () => [{ id: 4, name: 'Amani', admission_number: '4100' }],
      GetStudentFeeStanding: () => ({ balance: 25000, total_paid: 10000, total_expected: 30000 }),
    });
    expect(bridge.callsOf('ListFees')).toEqual([[1, '']]);
    expect(screen.getByText('Unknown')).toBeTruthy();
    expect(screen.getByText('Other')).toBeTruthy();
    expect(screen.getByText("Today's Collections")).toBeTruthy();

    fireEvent.click(screen.getByText('+ Record Payment'));
    const search = screen.getByPlaceholderText('Type name or admission number...');
    fireEvent.change(search, { target: { value: 'A' } });
    await settle();
    expect(bridge.callsOf('SearchStudentsForFee')).toEqual([]);
    fireEvent.change(search, { target: { value: 'Am' } });
    await settle();
    fireEvent.click(screen.getByText('Amani (4100)'));
    await settle();
    expect((screen.getByLabelText('Arrears (Previous Terms)') as HTMLInputElement).value).toBe('5000');

    fireEvent.change(screen.getByLabelText('Payment Method'), { target: { value: 'Cash' } });
    const reference = screen.getByLabelText('Ref / Transaction ID') as HTMLInputElement;
    expect(reference.value).toMatch(/^CSH-\d+$/);
    expect(reference.readOnly).toBe(true);
    fireEvent.click(screen.getByText('Save Payment'));
    await settle();
    expect(bridge.callsOf('CreateFeePayment')).toEqual([[{ student_id: 4, paid_amount: null, payment_method: 'Cash', mpesa_ref: reference.value, term: 1, year: 2026 }]]);
  });
});

describe('view-only users see no write action', () => {
  it('on the M-Pesa screen', async () => {
    const bridge = await renderScreen(MpesaScreen, viewOnly, {
      ListMpesaTransactions: () => ({ transactions: [{ id: 1, student_id: 9, amount: 100, reference: '', payment_method: 'MPESA', mpesa_ref: '', transaction_date: '', status: 'insufficient_funds', reconciled: false }] }),
    });
    expect(bridge.callsOf('ListMpesaTransactions')).toEqual([['all']]);
    expect(screen.queryByText('+ STK Push')).toBeNull();
    expect(screen.queryByText('Edit Daraja Config')).toBeNull();
    expect(screen.queryByText('Reconcile')).toBeNull();
    expect(screen.getByText('Student #9')).toBeTruthy();
    expect(screen.getByText('Insufficient funds')).toBeTruthy();
  });

  it('on the bursaries screen', async () => {
    await renderScreen(BursariesScreen, viewOnly, {
      ListBursaries: () => ({
        bursaries: [
          { id: 1, student_id: 3, type: 'grant', amount: 5, percentage: 0, reason: '', approved_by: 1, disbursed_at: null, created_at: '' },
          { id: 2, student_id: 3, type: 'waiver', amount: 5, percentage: 0, reason: '', approved_by: 1, disbursed_at: '2026-03-01T10:00:00Z', created_at: '' },
        ],
      }),
    });
    expect(screen.queryByText('+ Add Bursary')).toBeNull();
    expect(screen.queryByText('Disburse')).toBeNull();
    expect(screen.getByText('grant')).toBeTruthy();
    expect(screen.getByText(new Date('2026-03-01T10:00:00Z').toLocaleDateString())).toBeTruthy();
  });
});

describe('reconciliation', () => {
  it('shows a dash for an empty method and saves under the fallback name', async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined);
    URL.createObjectURL = vi.fn(() => 'blob:x');
    URL.revokeObjectURL = vi.fn();
    const bridge = await renderScreen(ReconciliationScreen, viewOnly, {
      ListFeeReconciliation: () => ({
        daily_rows: [{ date: '2026-03-02', payment_count: 1, cash_amount: 1500, mpesa_amount: 0, bank_amount: 0, cheque_amount: 0, other_amount: 0, total_collected: 1500 }],
        method_breakdown: [],
        period_payment_count: 1,
        period_total_collected: 1500,
      }),
      ExportFeeReconciliationCSV: () => ({ csv: 'a', filename: '' }),
    });
    expect(bridge.callsOf('ListFeeReconciliation')).toEqual([[localMonthStart(), localToday()]]);
    expect(screen.getAllByText('—')).toHaveLength(4);
    expect(screen.queryByText(/Collection by Payment Method/)).toBeNull();
    fireEvent.click(screen.getByText('📥 Export CSV'));
    await settle();
    const link = click.mock.contexts[0] as HTMLAnchorElement;
    expect(link.download).toBe(`fee_reconciliation_${localMonthStart()}_${localToday()}.csv`);
  });
});

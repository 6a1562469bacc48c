// Receiving a payment: the student (searched over the whole register) with their
// fee standing, the amount, method, account and reference. The server posts it
// and numbers the receipt.
import { useEffect, useState } from 'react';
import { GetStudentFeeStanding, ListAccounts, RecordPayment } from '../../bridge';
import type { Account, Student } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { localDate } from '../../components/dates';
import { StudentPicker } from '../../components/StudentPicker';
import { useLoad } from '../../components/useLoad';
import { splitStanding } from '../fees/format';
import { dayStamp, decimal, money } from './formats';
import { attempt } from './LedgerTabs';

export const METHODS = ['Cash', 'M-Pesa', 'Bank Deposit', 'Cheque'];

export function ReceivePaymentDialog({ accounts, onClose, onSaved }: { accounts: Account[]; onClose: () => void; onSaved: () => void }) {
  const [date, setDate] = useState(localDate());
  const [student, setStudent] = useState<Student | null>(null);
  const [amount, setAmount] = useState('');
  const [method, setMethod] = useState('Cash');
  const [accountId, setAccountId] = useState(0);
  const [reference, setReference] = useState('');
  const chart = useLoad(() => ListAccounts(), [], { enabled: accounts.length === 0 });
  const assets = (accounts.length ? accounts : (chart.data ?? [])).filter((a) => a.type.toLowerCase() === 'asset');

  // The chosen student's standing; none while no student is chosen or when it fails.
  const standing = useLoad(
    async () => {
      try {
        return await GetStudentFeeStanding(student!.id);
      } catch (err) {
        console.error('GetStudentFeeStanding error:', err);
        return null;
      }
    },
    [student?.id],
    { enabled: student !== null },
  );
  const shown = student !== null && standing.data && !standing.loading ? standing.data : null;
  // An amount not yet typed becomes the balance the standing names.
  useEffect(() => {
    const balance = shown?.balance ?? 0;
    if (balance !== 0) setAmount((typed) => (typed === '' ? String(balance) : typed));
  }, [shown]);

  const save = () => {
    if (!student) {
      window.alert('Please select a valid student.');
      return;
    }
    void attempt(
      () => RecordPayment({ date: dayStamp(date), student_id: student.id, amount: decimal(amount), method, reference, account_id: accountId }),
      onSaved,
    );
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title="Receive Payment"
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>Cancel</button>
          <button type="button" className="btn btn-primary" onClick={save}>Save Payment</button>
        </>
      }
    >
      <label>Date<input type="date" value={date} onChange={(e) => setDate(e.target.value)} /></label>
      <StudentPicker value={student} onChange={setStudent} placeholder="Search student..." />
      {shown && <StandingPanel standing={shown} />}
      <label>Amount Received<input type="number" value={amount} onChange={(e) => setAmount(e.target.value)} /></label>
      <label>
        Payment Method
        <select value={method} onChange={(e) => setMethod(e.target.value)}>
          {METHODS.map((m) => <option key={m}>{m}</option>)}
        </select>
      </label>
      <label>
        Account
        <select value={accountId} onChange={(e) => setAccountId(Number(e.target.value))}>
          <option value={0}>Select account...</option>
          {assets.map((a) => <option key={a.id} value={a.id}>{a.code} - {a.name}</option>)}
        </select>
      </label>
      <label>Reference<input value={reference} onChange={(e) => setReference(e.target.value)} /></label>
    </Dialog>
  );
}

function StandingPanel({ standing }: { standing: { balance?: number; total_paid?: number; total_expected?: number } }) {
  const { arrears, termFee, totalDue } = splitStanding(standing);
  return (
    <dl className="acc-snapshot acc-standing" aria-label="Fee standing">
      <dt>Arrears</dt>
      <dd className="text-danger">{money(arrears)}</dd>
      <dt>Current Fee</dt>
      <dd className="accent">{money(termFee)}</dd>
      <dt>Total Expected</dt>
      <dd>{money(standing.total_expected ?? 0)}</dd>
      <dt>Balance</dt>
      <dd className="text-success"><strong>{money(totalDue)}</strong></dd>
    </dl>
  );
}

// Receiving a payment: the student (searched over the whole register), the
// amount, method, account and reference. The server posts it and numbers the
// receipt.
import { useState } from 'react';
import { ListAccounts, RecordPayment } from '../../bridge';
import type { Account, Student } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { localDate } from '../../components/dates';
import { StudentPicker } from '../../components/StudentPicker';
import { useLoad } from '../../components/useLoad';
import { dayStamp, decimal } from './formats';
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

// Posting a manual journal entry: any number of lines, each a debit or a
// credit on one account. The server decides whether it balances.
import { useState } from 'react';
import { CreateJournalEntry, ListAccounts } from '../../bridge';
import type { Account } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { localDate } from '../../components/dates';
import { useLoad } from '../../components/useLoad';
import { dayStamp, decimal } from './formats';
import { attempt } from './LedgerTabs';

interface Line {
  account_id: number;
  description: string;
  debit: string;
  credit: string;
}
const emptyLine = (): Line => ({ account_id: 0, description: '', debit: '', credit: '' });

/** The lines whose account is chosen, as the service's body carries them. */
export function entryLines(lines: Line[]) {
  return lines
    .filter((l) => l.account_id > 0)
    .map((l) => ({ account_id: l.account_id, description: l.description, debit_amount: decimal(l.debit), credit_amount: decimal(l.credit) }));
}

export function JournalEntryDialog({ accounts, onClose, onSaved }: { accounts: Account[] | undefined; onClose: () => void; onSaved: () => void }) {
  const [date, setDate] = useState(localDate());
  const [description, setDescription] = useState('');
  const [lines, setLines] = useState<Line[]>([emptyLine(), emptyLine()]);
  // The chart as the Accounts tab last loaded it, else loaded here.
  const chart = useLoad(() => ListAccounts(), [], { enabled: !accounts?.length });
  const choices = accounts?.length ? accounts : (chart.data ?? []);
  const set = (i: number, change: Partial<Line>) => setLines(lines.map((l, j) => (j === i ? { ...l, ...change } : l)));
  const debits = lines.reduce((sum, l) => sum + decimal(l.debit), 0);
  const credits = lines.reduce((sum, l) => sum + decimal(l.credit), 0);
  const post = () =>
    attempt(
      () => CreateJournalEntry({ date: date ? dayStamp(date) : new Date().toISOString(), description, lines: entryLines(lines) }),
      onSaved,
    );
  return (
    <Dialog
      open
      onClose={onClose}
      title="Post Journal Entry"
      width={680}
      footer={
        <>
          <span className="acc-sums">Dr: {debits.toLocaleString()} · Cr: {credits.toLocaleString()}</span>
          <button type="button" className="btn btn-secondary" onClick={onClose}>Cancel</button>
          <button type="button" className="btn btn-primary" onClick={post}>Post</button>
        </>
      }
    >
      <label>Date<input type="date" value={date} onChange={(e) => setDate(e.target.value)} /></label>
      <label>Description<input value={description} onChange={(e) => setDescription(e.target.value)} /></label>
      <h4>Lines</h4>
      {lines.map((l, i) => (
        <div key={i} className="acc-line">
          <select aria-label={`Line ${i + 1} account`} value={l.account_id} onChange={(e) => set(i, { account_id: Number(e.target.value) })}>
            <option value={0}>Account</option>
            {choices.map((a) => <option key={a.id} value={a.id}>{a.code} - {a.name}</option>)}
          </select>
          <input aria-label={`Line ${i + 1} description`} placeholder="Desc" value={l.description} onChange={(e) => set(i, { description: e.target.value })} />
          <input aria-label={`Line ${i + 1} debit`} type="number" placeholder="Dr" value={l.debit} onChange={(e) => set(i, { debit: e.target.value })} />
          <input aria-label={`Line ${i + 1} credit`} type="number" placeholder="Cr" value={l.credit} onChange={(e) => set(i, { credit: e.target.value })} />
        </div>
      ))}
      <button type="button" className="btn btn-secondary btn-sm" onClick={() => setLines([...lines, emptyLine()])}>+ Add Line</button>
    </Dialog>
  );
}

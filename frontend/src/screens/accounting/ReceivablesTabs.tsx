// The receivables, payables and bank tabs of the Accounting screen with their
// dialogs.
import { useState } from 'react';
import {
  ApproveExpense,
  CreateExpense,
  CreateSingleInvoice,
  CreateVendor,
  DownloadExpenseVoucher,
  DownloadPaymentReceipt,
  GenerateInvoices,
  ListJournalEntries,
  PayExpense,
  ReconcileTransaction,
  RejectExpense,
  UploadBankStatement,
} from '../../bridge';
import type { BankTransaction, Expense, FeeCategory, Invoice, JournalEntry, Payment, Student } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { localDate } from '../../components/dates';
import { StudentPicker } from '../../components/StudentPicker';
import { dateTime, dayStamp, decimal, money, shortDate, StatusBadge } from './formats';
import { attempt, type WriteProps } from './LedgerTabs';

const studentName = (s: unknown) => (s && typeof s === 'object' && 'name' in s ? String((s as { name: unknown }).name) : '—');
const thisYear = () => String(new Date().getFullYear());

export function InvoicesTab({ invoices, categories, reload, canCreate }: { invoices: Invoice[]; categories: FeeCategory[] } & WriteProps) {
  const [generating, setGenerating] = useState(false);
  const [gen, setGen] = useState({ form: '1', term: '1', year: thisYear() });
  const [single, setSingle] = useState(false);
  const [student, setStudent] = useState<Student | null>(null);
  const [form, setForm] = useState({ term: '1', year: thisYear(), description: '', amount: '', category: '0' });

  const generate = async () => {
    setGenerating(false);
    try {
      await GenerateInvoices({ form: Number(gen.form), term: Number(gen.term), year: Number(gen.year) });
      showAlert('Invoices generated successfully!');
      reload();
    } catch (err) {
      showAlert(`Error generating invoices: ${errorMessage(err, '')}`);
    }
  };
  const create = () => {
    if (!student) {
      showAlert('Please select a valid student.');
      return;
    }
    void attempt(
      () => CreateSingleInvoice(student.id, Math.trunc(decimal(form.term)), Math.trunc(decimal(form.year)), form.description, decimal(form.amount), Number(form.category) || 0),
      () => {
        setSingle(false);
        reload();
      },
    );
  };
  return (
    <>
      {canCreate && (
        <div className="acc-toolbar">
          <span />
          <div className="acc-seg">
            <button type="button" className="btn btn-primary" onClick={() => setGenerating(true)}>⚡ Generate Invoices</button>
            <button type="button" className="btn btn-secondary" onClick={() => setSingle(true)}>📄 Create Single Invoice</button>
          </div>
        </div>
      )}
      {invoices.length === 0 ? (
        <EmptyState icon="🧾" title="No invoices" message="Generate invoices from fee structures to get started" />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead><tr><th>Invoice #</th><th>Student</th><th>Term</th><th>Total</th><th>Paid</th><th>Balance</th><th>Status</th><th>Date</th></tr></thead>
            <tbody>
              {invoices.map((i) => (
                <tr key={i.id}>
                  <td className="mono accent">{i.invoice_number}</td>
                  <td>{studentName(i.student)}</td>
                  <td>T{i.term}/{i.year}</td>
                  <td>{money(i.total_amount)}</td>
                  <td className="text-success">{money(i.paid_amount)}</td>
                  <td className={i.balance > 0 ? 'text-danger' : 'text-success'}><strong>{money(i.balance)}</strong></td>
                  <td><StatusBadge status={i.status} /></td>
                  <td>{dateTime(i.issue_date)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <Dialog
        open={generating}
        onClose={() => setGenerating(false)}
        title="Generate Invoices"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setGenerating(false)}>Cancel</button>
            <button type="button" className="btn btn-primary" onClick={generate}>Generate</button>
          </>
        }
      >
        <label>
          Class
          <select value={gen.form} onChange={(e) => setGen({ ...gen, form: e.target.value })}>
            {[1, 2, 3, 4].map((f) => <option key={f} value={f}>Class {f}</option>)}
          </select>
        </label>
        <label>
          Term
          <select value={gen.term} onChange={(e) => setGen({ ...gen, term: e.target.value })}>
            {[1, 2, 3].map((t) => <option key={t} value={t}>Term {t}</option>)}
          </select>
        </label>
        <label>Year<input type="number" value={gen.year} onChange={(e) => setGen({ ...gen, year: e.target.value })} /></label>
      </Dialog>
      <Dialog
        open={single}
        onClose={() => setSingle(false)}
        title="Create Single Invoice"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setSingle(false)}>Cancel</button>
            <button type="button" className="btn btn-primary" onClick={create}>Create</button>
          </>
        }
      >
        <StudentPicker value={student} onChange={setStudent} placeholder="Search..." />
        <label>Term<input type="number" value={form.term} onChange={(e) => setForm({ ...form, term: e.target.value })} /></label>
        <label>Year<input type="number" value={form.year} onChange={(e) => setForm({ ...form, year: e.target.value })} /></label>
        <label>Description<input value={form.description} placeholder="e.g. Activity Fee" onChange={(e) => setForm({ ...form, description: e.target.value })} /></label>
        <label>Amount<input type="number" value={form.amount} onChange={(e) => setForm({ ...form, amount: e.target.value })} /></label>
        <label>
          Fee Category
          <select value={form.category} onChange={(e) => setForm({ ...form, category: e.target.value })}>
            <option value="0">General</option>
            {categories.map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
          </select>
        </label>
      </Dialog>
    </>
  );
}

export function PaymentsTab({ payments, onReceive, canCreate }: { payments: Payment[]; onReceive: () => void } & WriteProps) {
  const print = (p: Payment) =>
    DownloadPaymentReceipt(p.id).catch((err) => showAlert(`Failed to generate receipt: ${errorMessage(err, '')}`));
  return (
    <>
      {canCreate && (
        <div className="acc-toolbar">
          <span />
          <button type="button" className="btn btn-primary" onClick={onReceive}>💵 Receive Payment</button>
        </div>
      )}
      {payments.length === 0 ? (
        <EmptyState icon="💵" title="No payments recorded" message="Payments will appear here when received" />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead><tr><th>Receipt #</th><th>Date</th><th>Student</th><th>Amount</th><th>Method</th><th>Reference</th><th>Status</th></tr></thead>
            <tbody>
              {payments.map((p) => (
                <tr key={p.id}>
                  <td className="mono accent">{p.receipt_number}</td>
                  <td>{dateTime(p.payment_date)}</td>
                  <td>{studentName(p.student)}</td>
                  <td className="text-success"><strong>{money(p.amount)}</strong></td>
                  <td><StatusBadge status={p.payment_method} /></td>
                  <td>{p.reference || '—'}</td>
                  <td>
                    <StatusBadge status={p.status} />{' '}
                    <button type="button" className="btn btn-secondary btn-sm" title="Print Receipt" aria-label={`Print receipt ${p.receipt_number}`} onClick={() => print(p)}>🖨</button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </>
  );
}

export function ExpensesTab({ expenses, reload, canCreate, canEdit }: { expenses: Expense[] } & WriteProps) {
  const [logging, setLogging] = useState(false);
  const [expense, setExpense] = useState({ date: localDate(), description: '', amount: '', reference: '' });
  const [vendorOpen, setVendorOpen] = useState(false);
  const [vendor, setVendor] = useState({ name: '', email: '', phone: '', address: '' });

  const submit = () =>
    attempt(
      () => CreateExpense({ date: dayStamp(expense.date), description: expense.description, amount: decimal(expense.amount), reference: expense.reference }),
      () => {
        setExpense({ ...expense, description: '', amount: '', reference: '' });
        setLogging(false);
        reload();
      },
    );
  const step = (run: () => Promise<unknown>) => attempt(run, reload);
  const voucher = (e: Expense) =>
    DownloadExpenseVoucher(e.id).catch((err) => showAlert(`Failed to generate voucher: ${errorMessage(err, '')}`));
  return (
    <>
      {canCreate && (
        <div className="acc-toolbar">
          <span />
          <div className="acc-seg">
            <button type="button" className="btn btn-primary" onClick={() => setLogging(true)}>➕ New Expense</button>
            <button type="button" className="btn btn-secondary" onClick={() => setVendorOpen(true)}>👤 New Vendor</button>
          </div>
        </div>
      )}
      {expenses.length === 0 ? (
        <EmptyState icon="💸" title="No expenses recorded" message="Record school expenditure to get started" />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead><tr><th>Expense #</th><th>Date</th><th>Description</th><th>Amount</th><th>Reference</th><th>Status</th><th>Actions</th></tr></thead>
            <tbody>
              {expenses.map((e) => (
                <tr key={e.id}>
                  <td className="mono accent">{e.expense_number}</td>
                  <td>{shortDate(e.date)}</td>
                  <td className="ellipsis" style={{ maxWidth: 250 }}>{e.description}</td>
                  <td className="text-danger"><strong>{money(e.amount)}</strong></td>
                  <td>{e.reference || '—'}</td>
                  <td><StatusBadge status={e.status} /></td>
                  <td className="row-actions">
                    {e.status === 'pending' && canEdit && (
                      <>
                        <button type="button" className="btn btn-success btn-sm" aria-label={`Approve ${e.expense_number}`} onClick={() => step(() => ApproveExpense(e.id))}>✓</button>
                        <button type="button" className="btn btn-danger btn-sm" aria-label={`Reject ${e.expense_number}`} onClick={() => step(() => RejectExpense(e.id))}>✗</button>
                      </>
                    )}
                    {e.status === 'approved' && canEdit && (
                      <button type="button" className="btn btn-primary btn-sm" aria-label={`Pay ${e.expense_number}`} onClick={() => step(() => PayExpense(e.id))}>Pay</button>
                    )}
                    {e.status === 'paid' && (
                      <button type="button" className="btn btn-secondary btn-sm" title="Print Voucher" aria-label={`Print voucher ${e.expense_number}`} onClick={() => voucher(e)}>🖨</button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <Dialog
        open={logging}
        onClose={() => setLogging(false)}
        title="Log Expense"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setLogging(false)}>Cancel</button>
            <button type="button" className="btn btn-primary" onClick={submit}>Submit</button>
          </>
        }
      >
        <label>Date<input type="date" value={expense.date} onChange={(e) => setExpense({ ...expense, date: e.target.value })} /></label>
        <label>Description<input value={expense.description} onChange={(e) => setExpense({ ...expense, description: e.target.value })} /></label>
        <label>Amount<input type="number" value={expense.amount} onChange={(e) => setExpense({ ...expense, amount: e.target.value })} /></label>
        <label>Reference<input value={expense.reference} onChange={(e) => setExpense({ ...expense, reference: e.target.value })} /></label>
      </Dialog>
      <Dialog
        open={vendorOpen}
        onClose={() => setVendorOpen(false)}
        title="New Vendor"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setVendorOpen(false)}>Cancel</button>
            <button type="button" className="btn btn-primary" onClick={() => attempt(() => CreateVendor(vendor), () => setVendorOpen(false))}>Save</button>
          </>
        }
      >
        <label>Vendor Name<input value={vendor.name} onChange={(e) => setVendor({ ...vendor, name: e.target.value })} /></label>
        <label>Email<input type="email" value={vendor.email} onChange={(e) => setVendor({ ...vendor, email: e.target.value })} /></label>
        <label>Phone<input value={vendor.phone} onChange={(e) => setVendor({ ...vendor, phone: e.target.value })} /></label>
        <label>Address<input value={vendor.address} onChange={(e) => setVendor({ ...vendor, address: e.target.value })} /></label>
      </Dialog>
    </>
  );
}

/** The candidate entries for a bank line: some line carries its amount on the matching side. */
export function candidates(entries: JournalEntry[], line: BankTransaction): JournalEntry[] {
  return entries.filter(
    (e) => (e.lines?.length ?? 0) > 0 && (e.lines ?? []).some((l) => (line.type === 'credit' ? l.debit_amount : line.type === 'debit' ? l.credit_amount : NaN) === line.amount),
  );
}

/** An entry's amount: per line the larger of its debit and credit, summed. */
const entryAmount = (e: JournalEntry) => (e.lines ?? []).reduce((sum, l) => sum + Math.max(l.debit_amount, l.credit_amount), 0);

export function BankTab({ lines, reload, canEdit }: { lines: BankTransaction[] } & WriteProps) {
  const [matching, setMatching] = useState<BankTransaction | null>(null);
  const [found, setFound] = useState<JournalEntry[]>([]);
  const [uploading, setUploading] = useState(false);
  const [csv, setCsv] = useState('');
  const [cols, setCols] = useState({ date: '0', format: 'DD/MM/YYYY', desc: '1', ref: '2', amount: '3', debit: '-1', credit: '-1' });

  const match = async (line: BankTransaction) => {
    setMatching(line);
    try {
      setFound(candidates(await ListJournalEntries(), line));
    } catch (err) {
      console.error('[Accounting]', err);
    }
  };
  // The line whose "Match" was pressed is the one reconciled.
  const reconcile = (entry: JournalEntry) => {
    if (!matching || !askConfirm('Match this bank transaction?')) return;
    void attempt(() => ReconcileTransaction(matching.id, entry.id), () => {
      setMatching(null);
      setFound([]);
      reload();
    });
  };
  const upload = async () => {
    const n = (text: string) => Math.trunc(decimal(text));
    try {
      const imported = await UploadBankStatement(csv, n(cols.date), n(cols.desc), n(cols.ref), n(cols.amount), n(cols.debit), n(cols.credit), true, cols.format);
      showAlert(`Imported ${imported} transactions`);
      setUploading(false);
      reload();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed'));
    }
  };
  const readFile = (file: File | undefined) => {
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => setCsv(String(reader.result ?? ''));
    reader.readAsText(file);
  };
  return (
    <>
      {canEdit && (
        <div className="acc-toolbar">
          <span />
          <button type="button" className="btn btn-primary" onClick={() => setUploading(true)}>⚡ Upload CSV Statement</button>
        </div>
      )}
      <div className="acc-two">
        <div className="card table-card">
          <h3>Unreconciled Bank Lines</h3>
          {lines.length === 0 ? (
            <p className="muted">No pending transactions</p>
          ) : (
            <table className="data-table">
              <thead><tr><th>Date</th><th>Description</th><th>Ref</th><th className="num">Amount</th><th>Action</th></tr></thead>
              <tbody>
                {lines.map((l) => (
                  <tr key={l.id} className={matching?.id === l.id ? 'acc-selected' : undefined}>
                    <td>{shortDate(l.date)}</td>
                    <td className="ellipsis" style={{ maxWidth: 150 }} title={l.description}>{l.description}</td>
                    <td>{l.reference}</td>
                    <td className={`num ${l.type === 'credit' ? 'text-success' : 'text-danger'}`}>{l.amount.toLocaleString()}</td>
                    <td>{canEdit && <button type="button" className="btn btn-secondary btn-sm" onClick={() => match(l)}>Match</button>}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
        <div className="card table-card">
          <h3>Unreconciled Ledger Entries</h3>
          {found.length === 0 ? (
            <p className="muted">No matches found. Select a line.</p>
          ) : (
            <table className="data-table">
              <thead><tr><th>Entry #</th><th>Date</th><th className="num">Amount</th></tr></thead>
              <tbody>
                {found.map((e) => (
                  <tr key={e.id}>
                    <td><button type="button" className="link-button" onClick={() => reconcile(e)}>{e.entry_number}</button></td>
                    <td>{shortDate(e.date)}</td>
                    <td className="num">{entryAmount(e).toLocaleString()}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      </div>
      <Dialog
        open={uploading}
        onClose={() => setUploading(false)}
        title="Upload Bank Statement"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setUploading(false)}>Cancel</button>
            <button type="button" className="btn btn-primary" disabled={csv === ''} onClick={upload}>Upload</button>
          </>
        }
      >
        <label>CSV File<input type="file" accept=".csv" onChange={(e) => readFile(e.target.files?.[0])} /></label>
        <div className="acc-grid">
          {(
            [
              ['date', 'Date Col'],
              ['format', 'Date Format'],
              ['desc', 'Desc Col'],
              ['ref', 'Ref Col'],
              ['amount', 'Amount Col'],
              ['debit', 'Debit Col'],
              ['credit', 'Credit Col'],
            ] as const
          ).map(([key, label]) => (
            <label key={key}>
              {label}
              <input type={key === 'format' ? 'text' : 'number'} value={cols[key]} onChange={(e) => setCols({ ...cols, [key]: e.target.value })} />
            </label>
          ))}
        </div>
      </Dialog>
    </>
  );
}

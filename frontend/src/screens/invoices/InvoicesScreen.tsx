// The fee invoices raised against students: filter, search, generate the
// term's invoices for a form, raise one with several items, void one.
import { useEffect, useState } from 'react';
import { CreateInvoice, GenerateInvoices, ListInvoices, ListStudents, VoidInvoice } from '../../bridge';
import type { Invoice, Student } from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { SearchBox } from '../../components/SearchBox';
import { StudentPicker } from '../../components/StudentPicker';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import '../accounting/accounting.css';

export const INVOICE_STATUSES: Record<string, string> = {
  draft: '#6b7280',
  sent: '#3b82f6',
  partially_paid: '#f59e0b',
  paid: '#10b981',
  overdue: '#ef4444',
  cancelled: '#6b7280',
  pending: '#f59e0b',
};

/** "partially paid": the first underscore as a blank. */
export const statusLabel = (s: string) => s.replace('_', ' ');

const money = (n: number | undefined) => `KES ${(n ?? 0).toLocaleString(undefined, { maximumFractionDigits: 3 })}`;

interface StudentView {
  name?: string;
  admission_number?: string;
}

/** The invoices whose number, student name or admission number holds the text. */
export function searchInvoices(invoices: Invoice[], text: string): Invoice[] {
  const q = text.trim().toLowerCase();
  if (!q) return invoices;
  return invoices.filter((i) => {
    const s = (i.student ?? {}) as StudentView;
    return [i.invoice_number, s.name ?? '', s.admission_number ?? ''].some((v) => v.toLowerCase().includes(q));
  });
}

interface Item {
  description: string;
  amount: string;
}

/** The items sent: a description and an amount above 0. */
export function sentItems(items: Item[]) {
  return items
    .map((i) => ({ description: i.description.trim(), amount: parseFloat(i.amount) || 0 }))
    .filter((i) => i.description !== '' && i.amount > 0);
}

function StatusBadge({ status }: { status: string }) {
  const colour = INVOICE_STATUSES[status] ?? '#6b7280';
  const label = statusLabel(status);
  return (
    <span className="acc-badge" style={{ color: colour, background: `${colour}22` }}>
      {label.charAt(0).toUpperCase() + label.slice(1)}
    </span>
  );
}

export function InvoicesScreen() {
  const { hasPermission } = useSession();
  const canChange = hasPermission('fees', 'edit');
  const [status, setStatus] = useState('all');
  const [search, setSearch] = useState('');
  const [saving, setSaving] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [gen, setGen] = useState({ form: '1', term: '1', year: String(new Date().getFullYear()) });
  const [creating, setCreating] = useState(false);
  const [student, setStudent] = useState<Student | null>(null);
  const [due, setDue] = useState('');
  const [items, setItems] = useState<Item[]>([{ description: '', amount: '0' }]);

  const loaded = useLoad(() => Promise.all([ListInvoices(status), ListStudents(1, '', '', '')]), [status]);
  useEffect(() => {
    if (loaded.error !== null) showAlert(errorMessage(loaded.error, 'Failed to load invoices'));
  }, [loaded.error]);
  const shown = searchInvoices(loaded.data?.[0] ?? [], search);
  const total = items.reduce((sum, i) => sum + (parseFloat(i.amount) || 0), 0);

  const save = async (run: () => Promise<unknown>, fallback: string, done: () => void) => {
    setSaving(true);
    try {
      await run();
      done();
      await loaded.reload();
    } catch (err) {
      showAlert(errorMessage(err, fallback));
    } finally {
      setSaving(false);
    }
  };
  const generate = () =>
    save(() => GenerateInvoices({ form: parseInt(gen.form, 10) || 0, term: parseInt(gen.term, 10) || 0, year: parseInt(gen.year, 10) || 0 }), 'Failed to generate invoices', () => setGenerating(false));
  const create = (e: React.FormEvent) => {
    e.preventDefault();
    void save(() => CreateInvoice({ student_id: student?.id ?? 0, due_date: due, items: sentItems(items) }), 'Failed to create invoice', () => {
      setCreating(false);
      setStudent(null);
      setDue('');
      setItems([{ description: '', amount: '0' }]);
    });
  };
  const voidInvoice = (i: Invoice) => {
    if (!askConfirm('Void this invoice?')) return;
    VoidInvoice(i.id).then(() => loaded.reload(), (err) => showAlert(errorMessage(err, 'Failed to void invoice')));
  };

  return (
    <PageFrame
      title={`Invoices (${shown.length})`}
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Invoices' }]}
      actions={
        canChange && (
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setGenerating(true)}>Generate Term Invoices</button>
            <button type="button" className="btn btn-primary" onClick={() => { setStudent(null); setDue(''); setItems([{ description: '', amount: '0' }]); setCreating(true); }}>
              + New Invoice
            </button>
          </>
        )
      }
    >
      <div className="toolbar">
        <select aria-label="Status filter" value={status} onChange={(e) => setStatus(e.target.value)}>
          <option value="all">All Status</option>
          {Object.keys(INVOICE_STATUSES).map((s) => <option key={s} value={s}>{statusLabel(s)}</option>)}
        </select>
        <SearchBox value={search} onChange={setSearch} placeholder="Search invoice, student, admission..." />
      </div>
      {generating && (
        <div className="card">
          <h3>Generate Term Invoices</h3>
          <div className="acc-seg">
            <input type="number" placeholder="Form" aria-label="Form" value={gen.form} onChange={(e) => setGen({ ...gen, form: e.target.value })} />
            <input type="number" placeholder="Term" aria-label="Term" value={gen.term} onChange={(e) => setGen({ ...gen, term: e.target.value })} />
            <input type="number" placeholder="Year" aria-label="Year" value={gen.year} onChange={(e) => setGen({ ...gen, year: e.target.value })} />
            <button type="button" className="btn btn-primary" disabled={saving} onClick={generate}>{saving ? 'Generating...' : 'Generate'}</button>
            <button type="button" className="btn btn-secondary" onClick={() => setGenerating(false)}>Cancel</button>
          </div>
        </div>
      )}
      {creating && (
        <form className="card" onSubmit={create}>
          <h3>New Invoice</h3>
          <StudentPicker value={student} onChange={setStudent} label="Student" />
          <label>Due Date<input type="date" required value={due} onChange={(e) => setDue(e.target.value)} /></label>
          <table className="data-table">
            <thead><tr><th>Description</th><th>Amount (KES)</th><th /></tr></thead>
            <tbody>
              {items.map((item, i) => (
                <tr key={i}>
                  <td><input required aria-label={`Item ${i + 1} description`} value={item.description} onChange={(e) => setItems(items.map((it, j) => (j === i ? { ...it, description: e.target.value } : it)))} /></td>
                  <td><input required type="number" min={0} step="any" aria-label={`Item ${i + 1} amount`} value={item.amount} onChange={(e) => setItems(items.map((it, j) => (j === i ? { ...it, amount: e.target.value } : it)))} /></td>
                  <td>{i > 0 && <button type="button" className="btn btn-secondary btn-sm" aria-label={`Remove item ${i + 1}`} onClick={() => setItems(items.filter((_, j) => j !== i))}>×</button>}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="acc-toolbar">
            <button type="button" className="btn btn-secondary btn-sm" onClick={() => setItems([...items, { description: '', amount: '0' }])}>+ Add Item</button>
            <strong>Total: {money(total)}</strong>
          </div>
          <div className="acc-seg">
            <button type="submit" className="btn btn-primary" disabled={saving || !student}>{saving ? 'Saving...' : 'Create Invoice'}</button>
            <button type="button" className="btn btn-secondary" onClick={() => setCreating(false)}>Cancel</button>
          </div>
        </form>
      )}
      {loaded.loading && !loaded.data ? (
        <LoadingIndicator />
      ) : shown.length === 0 ? (
        <EmptyState icon="🧾" title="No invoices" message="Generate term invoices or create a manual invoice." />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead><tr><th>Invoice No</th><th>Student</th><th>Amount</th><th>Paid</th><th>Balance</th><th>Due Date</th><th>Status</th><th /></tr></thead>
            <tbody>
              {shown.map((i) => {
                const s = (i.student ?? {}) as StudentView;
                return (
                  <tr key={i.id}>
                    <td><span className="badge badge-info">{i.invoice_number}</span></td>
                    <td>{s.name || 'Unknown'} <small className="muted">({s.admission_number || '-'})</small></td>
                    <td>{money(i.total_amount)}</td>
                    <td>{money(i.paid_amount)}</td>
                    <td className={i.balance > 0 ? 'text-danger' : 'text-success'}><strong>{money(i.balance)}</strong></td>
                    <td>{i.due_date ? new Date(`${i.due_date}T00:00:00`).toLocaleDateString() : '-'}</td>
                    <td><StatusBadge status={i.status} /></td>
                    <td>
                      {canChange && i.status !== 'cancelled' && i.status !== 'paid' && (
                        <button type="button" className="btn btn-danger btn-sm" onClick={() => voidInvoice(i)}>Void</button>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </PageFrame>
  );
}

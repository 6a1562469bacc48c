import { useRef, useState } from 'react';
import {
  CreateFeePayment,
  DownloadPaymentReceipt,
  ExportFeeRecords,
  ExportFeeStatements,
  GetFeeSummary,
  GetStudentFeeStanding,
  ListFees,
  ListTermFees,
  SearchStudentsForFee,
  SetTermFee,
  type FeeRecord,
  type JsonValue,
} from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { SearchBox } from '../../components/SearchBox';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { kes, localDate, methodBadge, splitStanding } from './format';
import './fees.css';

const FEE_SETTERS = ['principal', 'bursar', 'system_admin'];
const METHODS = ['Bank Transfer', 'Cash', 'MPESA', 'Cheque'];

interface Match {
  id: number;
  name: string;
  admission: string;
}

/** A match of the student search, whichever spelling of the keys the server used. */
export function readMatch(raw: Record<string, unknown>): Match {
  return {
    id: Number(raw.id ?? raw.ID ?? 0),
    name: String(raw.name ?? raw.Name ?? ''),
    admission: String(raw.admission_number ?? raw.adm ?? ''),
  };
}

function parsed<T>(value: unknown): T {
  return (typeof value === 'string' ? JSON.parse(value) : value) as T;
}

interface PaymentForm {
  studentId: number | null;
  studentName: string;
  amount: string;
  method: string;
  reference: string;
  arrears: number;
  termFee: number;
  totalDue: number;
}
const emptyPayment = (): PaymentForm => ({
  studentId: null,
  studentName: '',
  amount: '',
  method: 'Bank Transfer',
  reference: '',
  arrears: 0,
  termFee: 0,
  totalDue: 0,
});

export function FeeManagementScreen() {
  const { user, school } = useSession();
  const [search, setSearch] = useState('');
  const [showGlobal, setShowGlobal] = useState(false);
  const [paying, setPaying] = useState(false);
  const [settingFee, setSettingFee] = useState(false);
  const [saving, setSaving] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [form, setForm] = useState<PaymentForm>(emptyPayment);
  const [feeForm, setFeeForm] = useState({ form: '1', term: '1', year: String(new Date().getFullYear()), amount: '' });

  const { data, loading, error, reload } = useLoad(async () => {
    const [summary, list, termFees] = await Promise.all([GetFeeSummary(), ListFees(1, search), ListTermFees()]);
    const reply = parsed<unknown>(list);
    const fees = Array.isArray(reply) ? (reply as FeeRecord[]) : (parsed<FeeRecord[] | null>((reply as { fees?: unknown } | null)?.fees) ?? []);
    return { summary, fees, termFees: termFees ?? [] };
  }, [search]);
  if (error !== null) console.error('Failed to load fees:', error);

  const term = school?.current_term || 1;
  const year = parseInt(school?.academic_year ?? '', 10) || new Date().getFullYear();
  const canSetFee = FEE_SETTERS.includes((user?.role ?? '').toLowerCase());

  const savePayment = async () => {
    if (form.studentId === null) {
      showAlert('Please select a student');
      return;
    }
    setSaving(true);
    try {
      const amount = form.amount === '' ? null : parseFloat(form.amount);
      const payment: JsonValue = {
        student_id: form.studentId,
        paid_amount: amount !== null && Number.isFinite(amount) ? amount : null,
        payment_method: form.method,
        mpesa_ref: form.reference,
        term,
        year,
      };
      await CreateFeePayment(payment);
      setPaying(false);
      await reload();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to record payment'));
    } finally {
      setSaving(false);
    }
  };

  const saveTermFee = async () => {
    setSaving(true);
    try {
      await SetTermFee(parseInt(feeForm.form, 10), parseInt(feeForm.term, 10), parseInt(feeForm.year, 10), parseFloat(feeForm.amount));
      setSettingFee(false);
      await reload();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed'));
    } finally {
      setSaving(false);
    }
  };

  const exportRecords = async () => {
    try {
      await ExportFeeRecords();
    } catch (err) {
      showAlert(errorMessage(err, 'Export failed'));
    }
  };
  const printBalances = async () => {
    setExporting(true);
    try {
      await ExportFeeStatements();
    } catch (err) {
      console.error('Failed to export fee balances:', err);
    } finally {
      setExporting(false);
    }
  };

  const saveReceipt = async (id: number) => {
    try {
      await DownloadPaymentReceipt(id);
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to download the receipt'));
    }
  };

  const summary = data?.summary;
  const fees = data?.fees ?? [];
  const termFees = data?.termFees ?? [];

  return (
    <PageFrame
      title="Fee Management"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Fee Management' }]}
      actions={
        <>
          {canSetFee && (
            <button type="button" className="btn btn-secondary" onClick={() => setSettingFee(true)}>
              Set Global Term Fee
            </button>
          )}
          <button type="button" className="btn btn-secondary" onClick={() => setShowGlobal((v) => !v)}>
            {showGlobal ? 'Hide Global Fees' : 'View Global Fees'}
          </button>
          <button type="button" className="btn btn-secondary" onClick={exportRecords}>
            Export CSV
          </button>
          <button type="button" className="btn btn-secondary" onClick={printBalances}>
            Print Fee Balances
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => {
              setForm(emptyPayment());
              setPaying(true);
            }}
          >
            + Record Payment
          </button>
        </>
      }
    >
      {summary && (
        <div className="stat-grid">
          <Metric icon="💰" label="Term Target" value={kes(summary.total_expected)} />
          <Metric icon="✅" label="Collected To Date" value={kes(summary.total_collected)} />
          <Metric icon="⏳" label="Outstanding Arrears" value={kes(summary.outstanding)} />
          <Metric icon="📈" label="Today's Collections" value={kes(summary.today_collections)} />
        </div>
      )}

      <div className="toolbar">
        <SearchBox value={search} onChange={setSearch} placeholder="Search payments by admission number or reference..." />
      </div>

      {showGlobal && (
        <div className="card fees-global">
          <h3>Global Term Fees Configuration</h3>
          <table className="data-table">
            <thead>
              <tr>
                <th>Class</th>
                <th>Term</th>
                <th>Year</th>
                <th>Amount</th>
              </tr>
            </thead>
            <tbody>
              {termFees.length === 0 ? (
                <tr>
                  <td colSpan={4}>No global term fees set.</td>
                </tr>
              ) : (
                termFees.map((f) => (
                  <tr key={f.id}>
                    <td>Class {f.form}</td>
                    <td>Term {f.term}</td>
                    <td>{f.year}</td>
                    <td>
                      <strong>{kes(f.amount)}</strong>
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </div>
      )}

      {loading || exporting ? (
        <LoadingIndicator />
      ) : fees.length === 0 ? (
        <EmptyState icon="💸" title="No payments found" message="Record a payment or adjust your search" />
      ) : (
        <div className="card table-card">
          <table className="data-table fees-table">
            <thead>
              <tr>
                <th>Ref/Mpesa</th>
                <th>Student</th>
                <th>Paid</th>
                <th>Balance</th>
                <th>Method</th>
                <th>Date</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {fees.map((f) => {
                const badge = methodBadge(f.payment_method);
                const balance = f.balance ?? 0;
                return (
                  <tr key={f.id}>
                    <td>{f.mpesa_ref || '-'}</td>
                    <td>
                      {f.student?.name || 'Unknown'}
                      {f.student?.form ? (
                        <div className="muted small">
                          Class {f.student.form} {f.student.stream}
                        </div>
                      ) : null}
                    </td>
                    <td className="money-paid">{kes(f.paid_amount)}</td>
                    <td className={balance > 0 ? 'money-owed' : 'money-clear'}>{kes(balance)}</td>
                    <td>
                      <span className="method-badge" style={{ color: badge.colour, background: `${badge.colour}26` }}>
                        {badge.label}
                      </span>
                    </td>
                    <td>{localDate(f.paid_at || f.created_at, '')}</td>
                    <td>
                      <button type="button" className="btn btn-secondary btn-sm" onClick={() => void saveReceipt(f.id)}>
                        Receipt
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}

      <PaymentDialog open={paying} form={form} setForm={setForm} saving={saving} onClose={() => setPaying(false)} onSave={savePayment} />

      <Dialog
        open={settingFee}
        onClose={() => setSettingFee(false)}
        title="Set Global Term Fee"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setSettingFee(false)}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={saving} onClick={saveTermFee}>
              Set Fee
            </button>
          </>
        }
      >
        <div className="form-grid">
          <label>
            Class (Level)
            <select value={feeForm.form} onChange={(e) => setFeeForm({ ...feeForm, form: e.target.value })}>
              {[1, 2, 3, 4].map((n) => (
                <option key={n} value={n}>
                  Form {n}
                </option>
              ))}
            </select>
          </label>
          <label>
            Term
            <select value={feeForm.term} onChange={(e) => setFeeForm({ ...feeForm, term: e.target.value })}>
              {[1, 2, 3].map((n) => (
                <option key={n} value={n}>
                  Term {n}
                </option>
              ))}
            </select>
          </label>
          <label>
            Year
            <input type="number" value={feeForm.year} onChange={(e) => setFeeForm({ ...feeForm, year: e.target.value })} />
          </label>
          <label>
            Amount (KES)
            <input type="number" placeholder="e.g. 15000" value={feeForm.amount} onChange={(e) => setFeeForm({ ...feeForm, amount: e.target.value })} />
          </label>
        </div>
      </Dialog>
    </PageFrame>
  );
}

function Metric({ icon, label, value }: { icon: string; label: string; value: string }) {
  return (
    <div className="card stat-card">
      <span className="stat-icon">{icon}</span>
      <div>
        <div className="stat-value">{value}</div>
        <div className="stat-label">{label}</div>
      </div>
    </div>
  );
}

interface PaymentDialogProps {
  open: boolean;
  form: PaymentForm;
  setForm: (update: (f: PaymentForm) => PaymentForm) => void;
  saving: boolean;
  onClose: () => void;
  onSave: () => void;
}

function PaymentDialog({ open, form, setForm, saving, onClose, onSave }: PaymentDialogProps) {
  const [query, setQuery] = useState('');
  const [matches, setMatches] = useState<Match[]>([]);
  const [searching, setSearching] = useState(false);
  const latestSearch = useRef(0);

  const runSearch = async (text: string) => {
    setQuery(text);
    setForm((f) => ({ ...f, studentId: null, studentName: '' }));
    const ticket = ++latestSearch.current;
    if (text.length < 2) {
      setMatches([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    try {
      const reply = parsed<Record<string, unknown>[] | null>(await SearchStudentsForFee(text));
      if (ticket === latestSearch.current) setMatches((reply ?? []).map(readMatch));
    } catch (err) {
      console.error('Student search failed:', err);
    } finally {
      if (ticket === latestSearch.current) setSearching(false);
    }
  };

  const pick = async (m: Match) => {
    ++latestSearch.current;
    setMatches([]);
    setQuery('');
    setSearching(false);
    setForm((f) => ({ ...f, studentId: m.id, studentName: m.name, arrears: 0, termFee: 0, totalDue: 0 }));
    try {
      const standing = await GetStudentFeeStanding(m.id);
      const split = splitStanding(standing ?? {});
      setForm((f) => (f.studentId === m.id ? { ...f, ...split } : f));
    } catch (err) {
      console.error('Failed to fetch fee standing:', err);
    }
  };

  const chooseMethod = (method: string) =>
    setForm((f) => {
      if (method === f.method) return f;
      return { ...f, method, reference: method === 'Cash' ? `CSH-${Date.now()}` : '' };
    });

  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Record Fee Payment"
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving || form.studentId === null} onClick={onSave}>
            {saving ? 'Saving...' : 'Save Payment'}
          </button>
        </>
      }
    >
      <div className="form-grid">
        <label className="fees-search">
          Search Student
          <input
            type="text"
            placeholder="Type name or admission number..."
            value={form.studentId !== null ? form.studentName : query}
            onChange={(e) => void runSearch(e.target.value)}
          />
          {searching && <span className="spinner fees-search-spinner" aria-label="Searching" />}
          {matches.length > 0 && (
            <ul className="fees-matches" role="listbox">
              {matches.map((m) => (
                <li key={m.id} role="option" aria-selected={false} onClick={() => void pick(m)}>
                  {m.name} ({m.admission})
                </li>
              ))}
            </ul>
          )}
        </label>
        <label>
          Total Due (KES)
          <input type="number" readOnly value={form.totalDue} />
        </label>
        {form.studentId !== null && (
          <div className="fees-pair">
            <label>
              Arrears (Previous Terms)
              <input type="number" readOnly value={form.arrears} />
            </label>
            <label>
              Term Fee (Current)
              <input type="number" readOnly value={form.termFee} />
            </label>
          </div>
        )}
        <label>
          Amount Paid *
          <input type="number" placeholder="e.g. 5000" value={form.amount} onChange={(e) => setForm((f) => ({ ...f, amount: e.target.value }))} />
        </label>
        <label>
          Payment Method
          <select value={form.method} onChange={(e) => chooseMethod(e.target.value)}>
            {METHODS.map((m) => (
              <option key={m}>{m}</option>
            ))}
          </select>
        </label>
        <label>
          Ref / Transaction ID
          <input
            type="text"
            placeholder="Transaction ID or Cheque No"
            readOnly={form.method === 'Cash'}
            value={form.reference}
            onChange={(e) => setForm((f) => ({ ...f, reference: e.target.value }))}
          />
        </label>
      </div>
    </Dialog>
  );
}

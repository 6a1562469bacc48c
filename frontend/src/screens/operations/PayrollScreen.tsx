import { useState } from 'react';
import { DownloadPDF, ListPayroll, ProcessPayroll, ProcessSelectedPayroll, SavePayrollEntry, type PayrollEntry } from '../../bridge';
import { Badge } from '../../components/Badge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { allowancesOf, deductionsOf, kes, MONTHS, payrollSummary, statusTone } from './payroll';
import { listStaff, roleOf, type StaffOption } from './staff';
import './operations.css';

interface EntryForm {
  teacher_id: string;
  month: string;
  year: string;
  basic_salary: string;
  house_allowance: string;
  commuter_allowance: string;
}

const emptyForm = (): EntryForm => {
  const now = new Date();
  return { teacher_id: '', month: String(now.getMonth() + 1), year: String(now.getFullYear()), basic_salary: '', house_allowance: '', commuter_allowance: '' };
};

export function PayrollScreen() {
  const now = new Date();
  const [month, setMonth] = useState(now.getMonth() + 1);
  const [year, setYear] = useState(now.getFullYear());
  const [selected, setSelected] = useState<number[]>([]);
  const [saving, setSaving] = useState(false);
  const [entryOpen, setEntryOpen] = useState(false);
  const [processOpen, setProcessOpen] = useState(false);
  const [details, setDetails] = useState<PayrollEntry | null>(null);
  const [form, setForm] = useState<EntryForm>(emptyForm);

  const payroll = useLoad(async () => {
    const [entries, staff] = await Promise.all([
      ListPayroll(month, year).then(
        (list) => (Array.isArray(list) ? list : []),
        (reason) => {
          console.error(reason);
          return [] as PayrollEntry[];
        },
      ),
      listStaff().catch((reason) => {
        console.warn('Could not load staff list for payroll (permission denied?):', reason);
        return [] as StaffOption[];
      }),
    ]);
    return { entries, staff };
  }, [month, year]);
  const entries = payroll.data?.entries ?? [];
  const staff = payroll.data?.staff ?? [];

  // Each write: saving flag, call, then what success does; a failure says why.
  const write = async (run: () => Promise<unknown>, done: () => void, fallback: string) => {
    setSaving(true);
    try {
      await run();
      done();
      await payroll.reload();
    } catch (err) {
      showAlert(errorMessage(err, fallback));
    } finally {
      setSaving(false);
    }
  };
  const decimal = (text: string) => parseFloat(text) || 0;
  const saveEntry = () =>
    write(
      () =>
        SavePayrollEntry({
          teacher_id: parseInt(form.teacher_id, 10) || 0,
          month: parseInt(form.month, 10) || 0,
          year: parseInt(form.year, 10) || 0,
          basic_salary: decimal(form.basic_salary),
          house_allowance: decimal(form.house_allowance),
          commuter_allowance: decimal(form.commuter_allowance),
        }),
      () => {
        setEntryOpen(false);
        setForm(emptyForm());
      },
      'Failed to save payroll',
    );
  const processMonth = () => write(() => ProcessPayroll(month, year), () => setProcessOpen(false), 'Failed');
  const markPaid = () => write(() => ProcessSelectedPayroll(selected), () => setSelected([]), 'Failed');

  // Payslips are documents the server writes; the user picks where to save them.
  const download = async (path: string, name: string) => {
    try {
      await DownloadPDF(path, null, name);
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to download the payslips'));
    }
  };
  const allSelected = entries.length > 0 && entries.every((e) => selected.includes(e.id));
  const toggle = (id: number) => setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
  const summary = payrollSummary(entries);

  const period = (
    <>
      <label>
        Month
        <select value={month} onChange={(e) => setMonth(Number(e.target.value))}>
          {MONTHS.map((m, i) => (
            <option key={m} value={i + 1}>
              {m}
            </option>
          ))}
        </select>
      </label>
      <label>
        Year
        <input type="number" value={year} onChange={(e) => setYear(parseInt(e.target.value, 10) || 0)} />
      </label>
    </>
  );

  return (
    <PageFrame
      title="Payroll Management"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Payroll' }]}
      actions={
        <>
          {selected.length > 0 && (
            <button type="button" className="btn btn-success btn-primary" disabled={saving} onClick={markPaid}>
              Mark {selected.length} Paid
            </button>
          )}
          <button type="button" className="btn btn-secondary" onClick={() => setProcessOpen(true)}>
            Process Month
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => {
              setForm(emptyForm());
              setEntryOpen(true);
            }}
          >
            + Add Entry
          </button>
        </>
      }
    >
      {payroll.loading && !processOpen ? (
        <LoadingIndicator />
      ) : entries.length === 0 ? (
        <EmptyState icon="💳" title="No payroll records" message="Add your first payroll entry or process a month" />
      ) : (
        <div className="ops-columns ops-columns-2-1">
          <section className="card ops-table-scroll" style={{ maxHeight: 'calc(100vh - 320px)' }}>
            <table className="data-table">
              <thead>
                <tr>
                  <th>
                    <input type="checkbox" aria-label="Select all" checked={allSelected} onChange={() => setSelected(allSelected ? [] : entries.map((e) => e.id))} />
                  </th>
                  <th>Month/Year</th>
                  <th>Staff Name</th>
                  <th>Emp ID</th>
                  <th>Basic Salary</th>
                  <th>Allowances</th>
                  <th>Deductions</th>
                  <th>Net Pay</th>
                  <th>Status</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {entries.map((e) => (
                  <tr key={e.id}>
                    <td>
                      <input type="checkbox" aria-label={`Select ${e.teacher?.name || e.id}`} checked={selected.includes(e.id)} onChange={() => toggle(e.id)} />
                    </td>
                    <td>
                      {e.month}/{e.year}
                    </td>
                    <td>{e.teacher?.name || 'Unknown'}</td>
                    <td>{e.teacher?.employee_id || '—'}</td>
                    <td>{kes(e.basic_salary)}</td>
                    <td className="ops-success">{kes(allowancesOf(e), '+')}</td>
                    <td className="ops-danger">{kes(deductionsOf(e), '-')}</td>
                    <td>
                      <strong>{kes(e.net_pay)}</strong>
                    </td>
                    <td>
                      <Badge tone={statusTone(e.status)}>{e.status}</Badge>
                    </td>
                    <td>
                      <button type="button" className="icon-button" title="View details" aria-label="View details" onClick={() => setDetails(e)}>
                        👁
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
          <section className="card ops-summary">
            <h3>Deductions Summary</h3>
            <dl>
              <dt>Total Gross Pay</dt>
              <dd>{kes(summary.gross)}</dd>
              <dt>Total Deductions</dt>
              <dd>{kes(summary.deductions)}</dd>
              <dt>Entries</dt>
              <dd>{summary.entries}</dd>
              <dt>Paid</dt>
              <dd>
                {summary.paid}/{summary.entries}
              </dd>
              <dt>Total Net Payable</dt>
              <dd className="ops-success">{kes(summary.net)}</dd>
            </dl>
            <button type="button" className="btn btn-secondary btn-block" onClick={() => download(`/edu/api/v1/payroll/payslips?month=${month}&year=${year}`, `Payslips_${month}_${year}.pdf`)}>
              Payslips PDF
            </button>
          </section>
        </div>
      )}

      <Dialog
        open={entryOpen}
        onClose={() => setEntryOpen(false)}
        title="Add Payroll Entry"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setEntryOpen(false)}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={saving} onClick={saveEntry}>
              {saving ? 'Saving...' : 'Save'}
            </button>
          </>
        }
      >
        <div className="form-grid">
          <label>
            Staff Member
            <select value={form.teacher_id} onChange={(e) => setForm({ ...form, teacher_id: e.target.value })}>
              <option value="">Select Staff</option>
              {staff.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name} ({roleOf(s)})
                </option>
              ))}
            </select>
          </label>
          <label>
            Month
            <select value={form.month} onChange={(e) => setForm({ ...form, month: e.target.value })}>
              {MONTHS.map((m, i) => (
                <option key={m} value={i + 1}>
                  {m}
                </option>
              ))}
            </select>
          </label>
          <label>
            Year
            <input type="number" value={form.year} onChange={(e) => setForm({ ...form, year: e.target.value })} />
          </label>
          {(
            [
              ['basic_salary', 'Basic Salary (KES)'],
              ['house_allowance', 'House Allowance'],
              ['commuter_allowance', 'Commuter Allowance'],
            ] as [keyof EntryForm, string][]
          ).map(([key, label]) => (
            <label key={key}>
              {label}
              <input type="number" value={form[key]} onChange={(e) => setForm({ ...form, [key]: e.target.value })} />
            </label>
          ))}
        </div>
      </Dialog>

      <Dialog
        open={processOpen}
        onClose={() => setProcessOpen(false)}
        title="Process Monthly Payroll"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setProcessOpen(false)}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={saving} onClick={processMonth}>
              {saving ? 'Processing...' : 'Run Processor'}
            </button>
          </>
        }
      >
        <p>This will generate draft payroll entries for all staff members for the selected month based on their base salaries.</p>
        <div className="form-grid">{period}</div>
      </Dialog>

      <Dialog open={details !== null} onClose={() => setDetails(null)} title="Payroll Details">
        {details && (
          <div>
            <h3>{details.teacher?.name || 'Staff'}</h3>
            {(
              [
                ['Employee ID', details.teacher?.employee_id || '—'],
                ['Period', `${details.month}/${details.year}`],
                ['Gross Pay', kes(details.gross_pay)],
                ['Basic Salary', kes(details.basic_salary)],
                ['Allowances', kes(allowancesOf(details), '+')],
                ['Deductions (PAYE/NHIF/NSSF)', kes(deductionsOf(details), '-')],
                ['Net Pay', kes(details.net_pay)],
              ] as [string, string][]
            ).map(([label, value]) => (
              <div key={label} className="detail-row">
                <span className="detail-label">{label}</span>
                <span>{value}</span>
              </div>
            ))}
            <div className="detail-row">
              <span className="detail-label">Status</span>
              <Badge tone={statusTone(details.status)}>{details.status}</Badge>
            </div>
            <button
              type="button"
              className="btn btn-secondary"
              onClick={() => download(`/edu/api/v1/payroll/${details.id}/payslip`, `Payslip_${details.teacher?.employee_id || details.id}_${details.month}_${details.year}.pdf`)}
            >
              Download Payslip
            </button>
          </div>
        )}
      </Dialog>
    </PageFrame>
  );
}

import { useState, type FormEvent } from 'react';
import { CreateBursary, ListBursaries, RecordBursaryDisbursement, type Bursary, type Student } from '../../bridge';
import { DataTable, type Column } from '../../components/DataTable';
import { errorMessage } from '../../components/feedback';
import { PageFrame } from '../../components/PageFrame';
import { StudentPicker } from '../../components/StudentPicker';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { Figure } from './Figure';
import { kes, localDate } from './format';
import './fees.css';

const TYPES: [string, string][] = [
  ['bursary', 'Bursary'],
  ['scholarship', 'Scholarship'],
  ['waiver', 'Waiver'],
  ['capitation', 'Capitation'],
];
const typeLabel = (type: string) => TYPES.find(([value]) => value === type)?.[1] ?? type;

export function BursariesScreen() {
  const { hasPermission } = useSession();
  const canAdd = hasPermission('fees', 'create');
  const canDisburse = hasPermission('fees', 'edit');
  const [filter, setFilter] = useState('all');
  const [adding, setAdding] = useState(false);
  const [actionError, setActionError] = useState('');

  const { data, loading, error, reload } = useLoad(async () => {
    setActionError('');
    return ListBursaries(filter);
  }, [filter]);
  const banner = actionError || (error !== null ? error || 'Failed to load bursaries' : '');
  const summary = data?.summary;
  const awards = data?.bursaries ?? [];

  const disburse = async (id: number) => {
    try {
      await RecordBursaryDisbursement(id);
      await reload();
    } catch (err) {
      setActionError(errorMessage(err, 'Failed to record disbursement'));
    }
  };

  const columns: Column<Bursary>[] = [
    { header: 'Student', cell: (b) => b.student_name || `Student #${b.student_id}` },
    { header: 'Type', cell: (b) => typeLabel(b.type) },
    { header: 'Amount', cell: (b) => kes(b.amount) },
    { header: 'Reason', cell: (b) => b.reason || '-' },
    { header: 'Disbursed', cell: (b) => (b.disbursed_at ? localDate(b.disbursed_at) : 'Pending') },
    { header: 'Date', cell: (b) => localDate(b.created_at) },
    {
      header: 'Actions',
      className: 'num',
      cell: (b) =>
        !b.disbursed_at &&
        canDisburse && (
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => void disburse(b.id)}>
            Disburse
          </button>
        ),
    },
  ];

  return (
    <PageFrame
      title="Bursaries & Capitation"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Bursaries & Capitation' }]}
      actions={
        canAdd && (
          <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
            + Add Bursary
          </button>
        )
      }
    >
      {banner && <div className="alert-box alert-danger">{banner}</div>}

      <div className="fees-figures">
        <Figure value={kes(summary?.total_disbursed)} caption="Total Disbursed" />
        <Figure value={String(summary?.beneficiary_count ?? 0)} caption="Beneficiaries" />
        <Figure value={kes(summary?.total_bursary)} caption="Bursaries" />
        <Figure value={kes(summary?.total_capitation)} caption="Capitation" />
      </div>

      <div className="toolbar">
        <label>
          Type{' '}
          <select aria-label="Type" value={filter} onChange={(e) => setFilter(e.target.value)}>
            <option value="all">All</option>
            {TYPES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
      </div>

      <div className="card table-card">
        {loading ? (
          <p className="muted">Loading bursaries…</p>
        ) : awards.length === 0 ? (
          <p className="muted">No bursaries found.</p>
        ) : (
          <DataTable columns={columns} rows={awards} rowKey={(b) => b.id} />
        )}
      </div>

      {adding && (
        <AddDialog
          onClose={() => setAdding(false)}
          onFailed={setActionError}
          onDone={() => {
            setAdding(false);
            void reload();
          }}
        />
      )}
    </PageFrame>
  );
}

function AddDialog({ onClose, onFailed, onDone }: { onClose: () => void; onFailed: (text: string) => void; onDone: () => void }) {
  const [student, setStudent] = useState<Student | null>(null);
  const [type, setType] = useState('bursary');
  const [amount, setAmount] = useState('');
  const [percentage, setPercentage] = useState('');
  const [reason, setReason] = useState('');

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!student) return onFailed('Please choose a student');
    const share = parseFloat(percentage);
    try {
      await CreateBursary({ student_id: student.id, type, amount: parseFloat(amount), percentage: Number.isFinite(share) ? share : 0, reason });
      onDone();
    } catch (err) {
      onFailed(errorMessage(err, 'Failed to create bursary'));
    }
  };

  return (
    <div className="dialog-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog" role="dialog" aria-modal="true" aria-label="Add Bursary / Capitation">
        <div className="dialog-header">
          <h3>Add Bursary / Capitation</h3>
        </div>
        <form className="dialog-body form-grid" onSubmit={submit}>
          <StudentPicker value={student} onChange={setStudent} />
          <label>
            Type
            <select value={type} onChange={(e) => setType(e.target.value)}>
              {TYPES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label>
            Amount
            <input required type="number" min={0} step="0.01" value={amount} onChange={(e) => setAmount(e.target.value)} />
          </label>
          <label>
            Percentage (optional)
            <input type="number" min={0} max={100} step="0.01" value={percentage} onChange={(e) => setPercentage(e.target.value)} />
          </label>
          <label>
            Reason
            <textarea rows={3} value={reason} onChange={(e) => setReason(e.target.value)} />
          </label>
          <div className="dialog-footer">
            <button type="button" className="btn btn-secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn btn-primary">
              Save
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}

import { useEffect, useState, type FormEvent } from 'react';
import { CreateTransfer, DownloadTransferLetter, ListTransfers, type Student, type Transfer } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { errorMessage } from '../../components/feedback';
import { PageFrame } from '../../components/PageFrame';
import { StudentPicker } from '../../components/StudentPicker';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { shownDate } from '../admissions/rules';

export const TRANSFER_TYPES: Record<string, string> = {
  stream_change: 'Stream Change',
  form_upgrade: 'Form Upgrade',
  school_transfer: 'School Transfer',
};

const STATUSES: [string, string][] = [
  ['all', 'All'],
  ['pending', 'Pending'],
  ['completed', 'Completed'],
  ['cancelled', 'Cancelled'],
];

/** "Form 2 East", or "Form 2" without a stream. */
export const place = (form: number, stream: string | undefined) => `Form ${form}${stream ? ` ${stream}` : ''}`;

interface TransferForm {
  student: Student | null;
  type: string;
  toForm: string;
  toStream: string;
  reason: string;
}
const emptyForm: TransferForm = { student: null, type: 'stream_change', toForm: '', toStream: '', reason: '' };

export function TransfersScreen() {
  const { hasPermission } = useSession();
  const [filter, setFilter] = useState('all');
  const [dialogOpen, setDialogOpen] = useState(false);
  const [form, setForm] = useState<TransferForm>(emptyForm);
  const [actionError, setActionError] = useState<string | null>(null);

  const list = useLoad(() => ListTransfers(filter), [filter]);
  const transfers = list.data?.transfers ?? [];
  useEffect(() => {
    if (list.loading) setActionError(null);
  }, [list.loading]);
  const banner = actionError ?? (list.error !== null && !list.loading ? errorMessage(list.error, 'Failed to load transfers') : null);

  const record = async (event: FormEvent) => {
    event.preventDefault();
    if (!form.student) return;
    try {
      await CreateTransfer({
        student_id: form.student.id,
        to_form: Number(form.toForm) || 0,
        to_stream: form.toStream,
        reason: form.reason,
        transfer_type: form.type,
      });
      setDialogOpen(false);
      setForm(emptyForm);
      await list.reload();
    } catch (err) {
      setActionError(errorMessage(err, 'Failed to record transfer'));
    }
  };

  const letter = async (t: Transfer) => {
    try {
      await DownloadTransferLetter(t.id);
    } catch (err) {
      setActionError(errorMessage(err, 'Download failed'));
    }
  };

  const set = (key: keyof TransferForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));

  return (
    <PageFrame
      title="Student Transfers"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Student Transfers' }]}
      actions={
        hasPermission('students', 'edit') && (
          <button type="button" className="btn btn-primary" onClick={() => setDialogOpen(true)}>
            + Record Transfer
          </button>
        )
      }
    >
      {banner && <div className="alert-box alert-danger">{banner}</div>}
      <div className="toolbar">
        <label htmlFor="transfer-status">Status</label>
        <select id="transfer-status" value={filter} onChange={(e) => setFilter(e.target.value)}>
          {STATUSES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </div>

      {list.loading ? (
        <p className="muted">Loading transfers…</p>
      ) : transfers.length === 0 ? (
        <p className="muted">No transfers found.</p>
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead>
              <tr>
                <th>Date</th>
                <th>Student</th>
                <th>From</th>
                <th>To</th>
                <th>Type</th>
                <th>Letter</th>
                <th>Reason</th>
              </tr>
            </thead>
            <tbody>
              {transfers.map((t) => (
                <tr key={t.id}>
                  <td>{shownDate(t.created_at)}</td>
                  <td>{t.student_name || `Student #${t.student_id}`}</td>
                  <td>{place(t.from_form, t.from_stream)}</td>
                  <td>{place(t.to_form, t.to_stream)}</td>
                  <td>{TRANSFER_TYPES[t.transfer_type] ?? t.transfer_type}</td>
                  <td>
                    <button type="button" className="btn btn-secondary btn-sm" onClick={() => void letter(t)}>
                      Letter
                    </button>
                  </td>
                  <td>{t.reason || '-'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      <Dialog open={dialogOpen} onClose={() => setDialogOpen(false)} title="Record Transfer">
        <form onSubmit={record} aria-label="Record Transfer">
          <StudentPicker label="Select Student" value={form.student} onChange={(student) => setForm((f) => ({ ...f, student }))} />
          <label htmlFor="transfer-type">Transfer Type</label>
          <select id="transfer-type" value={form.type} onChange={(e) => set('type')(e.target.value)}>
            {Object.entries(TRANSFER_TYPES).map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
          <label htmlFor="transfer-form">New Form</label>
          <input id="transfer-form" type="number" min={1} max={4} value={form.toForm} onChange={(e) => set('toForm')(e.target.value)} />
          <label htmlFor="transfer-stream">New Stream</label>
          <input id="transfer-stream" value={form.toStream} onChange={(e) => set('toStream')(e.target.value)} />
          <label htmlFor="transfer-reason">Reason for Transfer</label>
          <textarea id="transfer-reason" rows={3} value={form.reason} onChange={(e) => set('reason')(e.target.value)} />
          <div className="dialog-footer">
            <button type="button" className="btn btn-secondary" onClick={() => setDialogOpen(false)}>
              Cancel
            </button>
            <button type="submit" className="btn btn-primary" disabled={!form.student}>
              Record Transfer
            </button>
          </div>
        </form>
      </Dialog>
    </PageFrame>
  );
}

import { useState, type FormEvent } from 'react';
import {
  GetDarajaConfig,
  GetMpesaReconciliationStatus,
  GetPaybillSettings,
  ListMpesaTransactions,
  MpesaSTKPush,
  ReconcileMpesaTransaction,
  UpdateDarajaConfig,
  type DarajaConfig,
  type MpesaSTKPushRequest,
  type MpesaTransaction,
  type Student,
} from '../../bridge';
import { DataTable, type Column } from '../../components/DataTable';
import { errorMessage } from '../../components/feedback';
import { PageFrame } from '../../components/PageFrame';
import { StudentPicker } from '../../components/StudentPicker';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { Figure } from './Figure';
import { kes, localDate, statusLabel } from './format';
import './fees.css';

const NO_CONFIG: DarajaConfig = { consumer_key: '', consumer_secret: '', pass_key: '', short_code: '', environment: 'sandbox', test_mode: true, configured: false };
const STATUS_BADGES: Record<string, string> = { completed: 'badge-success', pending: 'badge-warning', unreconciled: 'badge-info' };

export function MpesaScreen() {
  const { hasPermission } = useSession();
  const canPush = hasPermission('fees', 'create');
  const canEdit = hasPermission('fees', 'edit');
  const [filter, setFilter] = useState('all');
  const [actionError, setActionError] = useState('');
  const [pushing, setPushing] = useState(false);
  const [reconciling, setReconciling] = useState<MpesaTransaction | null>(null);
  const [editingConfig, setEditingConfig] = useState<DarajaConfig | null>(null);

  const { data, loading, error, reload } = useLoad(async () => {
    setActionError('');
    const [list, status, paybill, config] = await Promise.all([ListMpesaTransactions(filter), GetMpesaReconciliationStatus(), GetPaybillSettings(), GetDarajaConfig()]);
    return {
      transactions: list?.transactions ?? [],
      status,
      paybill: paybill ?? { paybill_number: '', account_number: '' },
      config: config ?? NO_CONFIG,
    };
  }, [filter]);
  const banner = actionError || (error !== null ? error || 'Failed to load M-Pesa data' : '');
  const config = data?.config ?? NO_CONFIG;

  const columns: Column<MpesaTransaction>[] = [
    { header: 'Student', cell: (t) => t.student_name || `Student #${t.student_id}` },
    { header: 'Amount', cell: (t) => kes(t.amount) },
    { header: 'Reference', cell: (t) => t.reference || '-' },
    { header: 'M-Pesa Ref', cell: (t) => t.mpesa_ref || '-' },
    {
      header: 'Status',
      cell: (t) => (
        <span className={`badge ${STATUS_BADGES[t.status] ?? 'badge-danger'}`} title={t.result_desc}>
          {statusLabel(t.status)}
        </span>
      ),
    },
    { header: 'Reconciled', cell: (t) => (t.reconciled ? 'Yes' : 'No') },
    { header: 'Date', cell: (t) => localDate(t.transaction_date) },
    {
      header: 'Actions',
      className: 'num',
      cell: (t) =>
        !t.reconciled &&
        canEdit && (
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => setReconciling(t)}>
            Reconcile
          </button>
        ),
    },
  ];

  return (
    <PageFrame
      title="M-Pesa Payments"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'M-Pesa Payments' }]}
      actions={
        canPush && (
          <button type="button" className="btn btn-primary" onClick={() => setPushing(true)}>
            + STK Push
          </button>
        )
      }
    >
      {banner && <div className="alert-box alert-danger">{banner}</div>}

      <div className="fees-figures">
        <Figure value={String(data?.status?.total ?? 0)} caption="Total Transactions" />
        <Figure value={kes(data?.status?.total_amount)} caption="Total Reconciled" />
        <Figure value={String(data?.status?.unreconciled ?? 0)} caption="Unreconciled" />
        <Figure value={kes(data?.status?.pending_amount)} caption="Pending Amount" />
      </div>

      <div className="card">
        <div className="section-title-row">
          <h3>M-Pesa Configuration</h3>
          {canEdit && (
            <button type="button" className="btn btn-secondary btn-sm" onClick={() => setEditingConfig({ ...config })}>
              Edit Daraja Config
            </button>
          )}
        </div>
        <dl className="fees-config">
          <dt>Paybill Number:</dt>
          <dd>{data?.paybill.paybill_number || 'Not set'}</dd>
          <dt>Account Number:</dt>
          <dd>{data?.paybill.account_number || 'Not set'}</dd>
          <dt>Short Code:</dt>
          <dd>{config.short_code || data?.paybill.paybill_number || 'Not set'}</dd>
          <dt>Environment:</dt>
          <dd>{config.environment || 'sandbox'}</dd>
          <dt>Test Mode:</dt>
          <dd>{config.test_mode ? 'On' : 'Off'}</dd>
          <dt>Configured:</dt>
          <dd>{config.configured ? 'Yes' : 'No'}</dd>
        </dl>
      </div>

      <div className="toolbar">
        <label>
          Status{' '}
          <select aria-label="Status" value={filter} onChange={(e) => setFilter(e.target.value)}>
            <option value="all">All</option>
            <option value="pending">Pending</option>
            <option value="completed">Completed</option>
            <option value="unreconciled">Unreconciled</option>
          </select>
        </label>
      </div>

      <div className="card table-card">
        {loading ? (
          <p className="muted">Loading M-Pesa transactions…</p>
        ) : (data?.transactions ?? []).length === 0 ? (
          <p className="muted">No M-Pesa transactions found.</p>
        ) : (
          <DataTable columns={columns} rows={data?.transactions ?? []} rowKey={(t) => t.id} />
        )}
      </div>

      {pushing && (
        <PushDialog
          onClose={() => setPushing(false)}
          onFailed={(text) => setActionError(text)}
          onDone={() => {
            setPushing(false);
            void reload();
          }}
        />
      )}
      {reconciling && (
        <ReconcileDialog
          transaction={reconciling}
          onClose={() => setReconciling(null)}
          onFailed={(text) => setActionError(text)}
          onDone={() => {
            setReconciling(null);
            void reload();
          }}
        />
      )}
      {editingConfig && (
        <ConfigDialog
          config={editingConfig}
          onChange={setEditingConfig}
          onClose={() => setEditingConfig(null)}
          onFailed={(text) => setActionError(text)}
          onDone={() => {
            setEditingConfig(null);
            void reload();
          }}
        />
      )}
    </PageFrame>
  );
}

interface ActionProps {
  onClose: () => void;
  onFailed: (text: string) => void;
  onDone: () => void;
}

/** A modal over the page that closes on a click outside it. */
function Modal({ title, onClose, width, children }: { title: string; onClose: () => void; width?: number; children: React.ReactNode }) {
  return (
    <div className="dialog-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog" role="dialog" aria-modal="true" aria-label={title} style={width ? { maxWidth: width } : undefined}>
        <div className="dialog-header">
          <h3>{title}</h3>
        </div>
        <div className="dialog-body">{children}</div>
      </div>
    </div>
  );
}

function PushDialog({ onClose, onFailed, onDone }: ActionProps) {
  const [student, setStudent] = useState<Student | null>(null);
  const [phone, setPhone] = useState('');
  const [amount, setAmount] = useState('');
  const [reference, setReference] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!student) return onFailed('Please choose a student');
    const request: MpesaSTKPushRequest = { student_id: student.id, phone, amount: parseFloat(amount) };
    if (reference) request.reference = reference;
    setBusy(true);
    try {
      await MpesaSTKPush(request);
      onDone();
    } catch (err) {
      onFailed(errorMessage(err, 'STK push failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title="M-Pesa STK Push" onClose={onClose}>
      <form className="form-grid" onSubmit={submit}>
        <StudentPicker value={student} onChange={setStudent} />
        <label>
          Phone
          <input required value={phone} placeholder="2547XXXXXXXX" onChange={(e) => setPhone(e.target.value)} />
        </label>
        <label>
          Amount
          <input required type="number" min={1} value={amount} onChange={(e) => setAmount(e.target.value)} />
        </label>
        <label>
          Reference (optional)
          <input value={reference} onChange={(e) => setReference(e.target.value)} />
        </label>
        <div className="dialog-footer">
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy}>
            Queue STK Push
          </button>
        </div>
      </form>
    </Modal>
  );
}

function ReconcileDialog({ transaction, ...actions }: ActionProps & { transaction: MpesaTransaction }) {
  const [code, setCode] = useState('');
  const [amount, setAmount] = useState('');
  const [student, setStudent] = useState<Student | null>(null);
  const needsStudent = !transaction.student_id;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (needsStudent && !student) return actions.onFailed('Please choose the student this payment is for');
    try {
      await ReconcileMpesaTransaction(transaction.id, { mpesa_ref: code, amount: parseFloat(amount), ...(student ? { student_id: student.id } : {}) });
      actions.onDone();
    } catch (err) {
      actions.onFailed(errorMessage(err, 'Reconciliation failed'));
    }
  };

  return (
    <Modal title="Reconcile Transaction" onClose={actions.onClose}>
      <form className="form-grid" onSubmit={submit}>
        <p>
          {transaction.student_name || `Student #${transaction.student_id}`} — KES {transaction.amount.toLocaleString()}
        </p>
        {needsStudent && <StudentPicker value={student} onChange={setStudent} label="Pay to student" />}
        <label>
          M-Pesa Ref
          <input required value={code} onChange={(e) => setCode(e.target.value)} />
        </label>
        <label>
          Amount
          <input required type="number" min={1} value={amount} onChange={(e) => setAmount(e.target.value)} />
        </label>
        <div className="dialog-footer">
          <button type="button" className="btn btn-secondary" onClick={actions.onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary">
            Reconcile
          </button>
        </div>
      </form>
    </Modal>
  );
}

function ConfigDialog({ config, onChange, ...actions }: ActionProps & { config: DarajaConfig; onChange: (c: DarajaConfig) => void }) {
  const set = (patch: Partial<DarajaConfig>) => onChange({ ...config, ...patch });
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const { configured: _ignored, ...update } = config;
    void _ignored;
    try {
      await UpdateDarajaConfig(update);
      actions.onDone();
    } catch (err) {
      actions.onFailed(errorMessage(err, 'Failed to save Daraja configuration'));
    }
  };
  return (
    <Modal title="Daraja Config" onClose={actions.onClose} width={520}>
      <form className="form-grid" onSubmit={submit}>
        <label>
          Consumer Key
          <input value={config.consumer_key} onChange={(e) => set({ consumer_key: e.target.value })} />
        </label>
        <label>
          Consumer Secret
          <input type="password" value={config.consumer_secret} onChange={(e) => set({ consumer_secret: e.target.value })} />
        </label>
        <label>
          Pass Key
          <input type="password" value={config.pass_key} onChange={(e) => set({ pass_key: e.target.value })} />
        </label>
        <label>
          Short Code / Paybill
          <input value={config.short_code} onChange={(e) => set({ short_code: e.target.value })} />
        </label>
        <label>
          Environment
          <select value={config.environment} onChange={(e) => set({ environment: e.target.value })}>
            <option value="sandbox">Sandbox</option>
            <option value="production">Production</option>
          </select>
        </label>
        <label className="checkbox-row">
          <input type="checkbox" checked={config.test_mode} onChange={(e) => set({ test_mode: e.target.checked })} /> Test mode (simulate STK push)
        </label>
        <div className="dialog-footer">
          <button type="button" className="btn btn-secondary" onClick={actions.onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary">
            Save Configuration
          </button>
        </div>
      </form>
    </Modal>
  );
}

import { useEffect, useMemo, useState } from 'react';
import { ListArrears, ListClasses, ListStreams, type AcademicClass, type ArrearRow, type Stream } from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { SearchBox } from '../../components/SearchBox';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { csvText, kes, offerDownload } from './format';
import { sendReminder } from './reminder';
import './fees.css';

/** The rows whose student, admission number or guardian holds the text (any case). */
export function searchArrears(rows: ArrearRow[], search: string): ArrearRow[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return rows;
  return rows.filter((r) => [r.name, r.admission_number, r.guardian_name].some((v) => (v ?? '').toLowerCase().includes(needle)));
}

export function arrearsCSV(rows: ArrearRow[]): string {
  return csvText([
    ['Admission', 'Name', 'Form', 'Stream', 'Guardian', 'Phone', 'Outstanding (KES)'],
    ...rows.map((r) => [r.admission_number, r.name, r.form, r.stream, r.guardian_name, r.guardian_phone, (r.outstanding ?? 0).toFixed(2)]),
  ]);
}

export function reminderText(row: ArrearRow, year: number | string, term: number): string {
  const place = row.stream ? `${row.form} ${row.stream}` : `${row.form}`;
  return (
    `Dear ${row.guardian_name || 'Parent'}, ${row.name} (Form ${place}) has an outstanding fee balance of KES ` +
    `${(row.outstanding ?? 0).toLocaleString()} as of ${year} Term ${term}. Please clear the balance. Thank you.`
  );
}

export function ArrearsScreen() {
  const { school, hasPermission } = useSession();
  // Sending goes through SendBulkSMS, which the service gates with sms/edit.
  const canSMS = hasPermission('sms', 'edit');
  const [form, setForm] = useState('');
  const [stream, setStream] = useState('');
  const [search, setSearch] = useState('');
  const [sending, setSending] = useState(false);
  const [classes, setClasses] = useState<AcademicClass[]>([]);
  const [streams, setStreams] = useState<Stream[]>([]);

  useEffect(() => {
    ListClasses().then((c) => setClasses(c ?? []), () => undefined);
    ListStreams().then((s) => setStreams(s ?? []), () => undefined);
  }, []);

  const { data, loading, error } = useLoad(() => ListArrears(form, stream), [form, stream]);
  useEffect(() => {
    if (error !== null) showAlert(error || 'Failed to load arrears');
  }, [error]);

  const rows = useMemo(() => searchArrears(data?.arrears ?? [], search), [data, search]);
  const reachable = (data?.arrears ?? []).filter((r) => r.guardian_phone).length;
  const className = (level: number) => classes.find((c) => c.level === level)?.name ?? `Form ${level}`;

  const exportCSV = () => offerDownload(arrearsCSV(rows), `arrears_${new Date().toISOString().slice(0, 10)}.csv`);

  const remind = async (row: ArrearRow) => {
    if (!canSMS) return showAlert('You do not have permission to send SMS');
    if (!row.guardian_phone) return showAlert('No guardian phone number');
    const term = school?.current_term || 1;
    const year = school?.academic_year || new Date().getFullYear();
    const text = reminderText(row, year, term);
    if (!askConfirm(`Send reminder to ${row.guardian_phone}?\n\n${text}`)) return;
    setSending(true);
    try {
      await sendReminder(row.guardian_phone, text, row.student_id);
      showAlert('Reminder sent');
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to send reminder'));
    } finally {
      setSending(false);
    }
  };

  return (
    <PageFrame
      title="Arrears / Defaulters"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Arrears / Defaulters' }]}
      actions={
        <button type="button" className="btn btn-secondary" onClick={exportCSV}>
          Export CSV
        </button>
      }
    >
      <div className="stat-grid">
        <div className="card stat-card">
          <span className="stat-icon">⏳</span>
          <div>
            <div className="stat-value money-owed">{kes(data?.total)}</div>
            <div className="stat-label">Total Outstanding</div>
          </div>
        </div>
        <div className="card stat-card">
          <span className="stat-icon">👥</span>
          <div>
            <div className="stat-value">{data?.defaulters ?? 0}</div>
            <div className="stat-label">Defaulters</div>
          </div>
        </div>
        <div className="card stat-card">
          <span className="stat-icon">📱</span>
          <div>
            <div className="stat-value">{reachable}</div>
            <div className="stat-label">Reachable by SMS</div>
          </div>
        </div>
      </div>

      <div className="toolbar">
        <select aria-label="Class filter" value={form} onChange={(e) => setForm(e.target.value)}>
          <option value="">All classes</option>
          {classes.map((c) => (
            <option key={c.id} value={c.level}>
              {c.name}
            </option>
          ))}
        </select>
        <select aria-label="Stream filter" value={stream} onChange={(e) => setStream(e.target.value)}>
          <option value="">All Streams</option>
          {streams.map((s) => (
            <option key={s.id} value={s.name}>
              {s.name}
            </option>
          ))}
        </select>
        <SearchBox value={search} onChange={setSearch} placeholder="Search student, admission, guardian..." />
        <span className="muted record-count">{rows.length} shown</span>
      </div>

      {loading ? (
        <LoadingIndicator />
      ) : rows.length === 0 ? (
        <EmptyState icon="💸" title="No arrears" message="All students are up to date with fee payments." />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead>
              <tr>
                <th>Adm No</th>
                <th>Student</th>
                <th>Class</th>
                <th>Stream</th>
                <th>Guardian</th>
                <th>Phone</th>
                <th className="num">Outstanding</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.student_id}>
                  <td>
                    <span className="badge badge-info">{r.admission_number}</span>
                  </td>
                  <td>{r.name}</td>
                  <td>{className(r.form)}</td>
                  <td>{r.stream}</td>
                  <td>{r.guardian_name || '—'}</td>
                  <td>{r.guardian_phone || '—'}</td>
                  <td className="num money-owed">{kes(r.outstanding)}</td>
                  <td>
                    {canSMS && r.guardian_phone && (
                      <button type="button" className="btn btn-secondary btn-sm" disabled={sending} onClick={() => void remind(r)}>
                        {sending ? 'Sending...' : 'Remind'}
                      </button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </PageFrame>
  );
}

// Daily class attendance: pick a date, a class and a stream, mark each
// learner present or absent, and save the whole day.
import { useEffect, useState } from 'react';
import { GetAttendance, ListClasses, ListStreams, SaveAttendance, type AcademicClass, type Stream } from '../../bridge';
import { localDate } from '../../components/dates';
import { EmptyState } from '../../components/EmptyState';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { ALL_STREAMS, readRegister, type Row } from './register';
import './attendance.css';

export function AttendanceScreen() {
  const [date, setDate] = useState(localDate());
  const [form, setForm] = useState('');
  const [stream, setStream] = useState(ALL_STREAMS);
  const [rows, setRows] = useState<Row[]>([]);
  const [saving, setSaving] = useState(false);

  const pickers = useLoad(async () => {
    try {
      const [classes, streams] = await Promise.all([ListClasses(), ListStreams()]);
      return { classes, streams };
    } catch (reason) {
      console.error('Attendance pickers:', reason);
      return { classes: [] as AcademicClass[], streams: [] as Stream[] };
    }
  }, []);
  const classes = pickers.data?.classes ?? [];
  const streams = pickers.data?.streams ?? [];
  useEffect(() => {
    if (form === '' && classes.length > 0) setForm(String(classes[0].level));
  }, [classes, form]);

  const register = useLoad(
    async () => {
      try {
        return readRegister(await GetAttendance(date, form, stream));
      } catch (reason) {
        console.error('Attendance load:', reason);
        throw reason;
      }
    },
    [date, form, stream],
    { enabled: date !== '' && form !== '' },
  );
  // The rows follow each loaded register; a failed load keeps the previous rows.
  useEffect(() => {
    if (register.data) setRows(register.data.rows);
  }, [register.data]);
  const counts = register.data ?? { total: 0, present: 0, absent: 0 };

  const mark = (id: number, present: boolean) => setRows((all) => all.map((r) => (r.id === id ? { ...r, present } : r)));
  const markAll = (present: boolean) => setRows((all) => all.map((r) => ({ ...r, present })));
  const presentCount = rows.filter((r) => r.present).length;

  const save = async () => {
    setSaving(true);
    try {
      await SaveAttendance({ date, records: rows.map((r) => ({ student_id: r.id, is_present: r.present })) });
      showAlert('Attendance saved successfully');
      await register.reload();
    } catch (reason) {
      showAlert(errorMessage(reason, 'Failed to save attendance'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <PageFrame title="Attendance Registry" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Attendance' }]}>
      <div className="stat-grid attendance-stats">
        <Figure label="Total Enrolled" value={counts.total} below="Students active" />
        <Figure label="Present Today" value={counts.present} below="Checked in" tone="success" />
        <Figure label="Absent Today" value={counts.absent} below="Not marked present" tone="danger" />
      </div>
      <div className="card toolbar">
        <label>
          Date <input type="date" value={date} onChange={(e) => setDate(e.target.value)} />
        </label>
        <label>
          Class{' '}
          <select value={form} onChange={(e) => setForm(e.target.value)}>
            {classes.map((c) => (
              <option key={c.id} value={c.level}>
                {c.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Stream{' '}
          <select value={stream} onChange={(e) => setStream(e.target.value)}>
            <option value={ALL_STREAMS}>{ALL_STREAMS}</option>
            {streams.map((s) => (
              <option key={s.id} value={s.name}>
                {s.name}
              </option>
            ))}
          </select>
        </label>
      </div>
      {register.loading ? (
        <LoadingIndicator />
      ) : rows.length === 0 ? (
        <EmptyState icon="✅" title="No Records" message="No students found for the selected Class/Stream" />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead>
              <tr>
                <th>
                  <input
                    type="checkbox"
                    aria-label="Mark everyone present"
                    checked={rows.every((r) => r.present)}
                    onChange={(e) => markAll(e.target.checked)}
                  />
                </th>
                <th>Adm. No</th>
                <th>Student Name</th>
                <th>Class</th>
                <th>Stream</th>
                <th>Status</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.id}>
                  <td>
                    <input type="checkbox" aria-label={`${r.name} present`} checked={r.present} onChange={(e) => mark(r.id, e.target.checked)} />
                  </td>
                  <td>
                    <span className="badge badge-info">{r.admission}</span>
                  </td>
                  <td>{r.name}</td>
                  <td>Class {r.form}</td>
                  <td>{r.stream}</td>
                  <td className="row-actions">
                    <button type="button" className={`btn btn-small ${r.present ? 'btn-success' : ''}`} onClick={() => mark(r.id, true)}>
                      Present
                    </button>
                    <button type="button" className={`btn btn-small ${r.present ? '' : 'btn-danger'}`} onClick={() => mark(r.id, false)}>
                      Absent
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="attendance-footer">
            <span>
              {presentCount} of {rows.length} marked present
            </span>
            <button type="button" className="btn btn-primary" disabled={saving || rows.length === 0} onClick={() => void save()}>
              {saving ? 'Saving...' : '✓ Save Attendance'}
            </button>
          </div>
        </div>
      )}
    </PageFrame>
  );
}

function Figure({ label, value, below, tone }: { label: string; value: number; below: string; tone?: 'success' | 'danger' }) {
  return (
    <div className="card stat-card">
      <div>
        <div className="stat-label">{label}</div>
        <div className={`stat-value${tone ? ` text-${tone}` : ''}`}>{value}</div>
        <div className="stat-label">{below}</div>
      </div>
    </div>
  );
}

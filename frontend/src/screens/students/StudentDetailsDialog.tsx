import { Fragment, useEffect, useState } from 'react';
import {
  CreateDisciplineCase,
  DownloadLeavingCertificate,
  GetParentAccessCode,
  GetStudentPerformance,
  ListDisciplineCases,
  RegenerateAccessCode,
  ResolveDisciplineCase,
} from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { accessCodeOf, className, longDate } from './readings';
import { localDate } from '../../components/dates';
import type { AcademicClass as SchoolClass, DisciplineCase, Student, TermResult } from '../../bridge';

type Tab = 'overview' | 'performance' | 'discipline';
const TABS: [Tab, string][] = [
  ['overview', 'Overview'],
  ['performance', 'Performance'],
  ['discipline', '⚠️ Discipline'],
];

export const CASE_TYPES = ['Warning', 'Suspension', 'Detention', 'Parent Meeting', 'Expulsion', 'Other'];

const GENDER_LABELS: Record<string, string> = { M: 'Male', F: 'Female' };
const orNotSet = (v?: string) => v || 'Not Set';

function Row({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="detail-row">
      <span className="detail-label">{label}</span>
      <span className="detail-value">{children}</span>
    </div>
  );
}

interface Props {
  student: Student;
  classes: SchoolClass[];
  onClose: () => void;
  onSendReport: () => void;
}

export function StudentDetailsDialog({ student, classes, onClose, onSendReport }: Props) {
  const [tab, setTab] = useState<Tab>('overview');
  const [openResult, setOpenResult] = useState<number | null>(null);

  // The dialog is keyed by student, so each student starts on the Overview tab with
  // nothing of the previous student's shown.
  const performance = useLoad(() => GetStudentPerformance(student.id), [student.id]);
  const results = performance.data?.results ?? [];
  const discipline = useLoad(() => ListDisciplineCases(student.id), [student.id]);
  const cases = (discipline.data ?? []).filter((c) => c.student_id === student.id);
  const loadCases = discipline.reload;
  const access = useLoad(() => GetParentAccessCode(student.id), [student.id]);
  const [regenerated, setCode] = useState<string | null>(null);
  const code = regenerated ?? accessCodeOf(access.data);
  useEffect(() => {
    for (const [what, error] of [
      ['performance', performance.error],
      ['discipline cases', discipline.error],
      ['the parent access code', access.error],
    ] as const) {
      if (error !== null) console.error(`Loading ${what} failed:`, error);
    }
  }, [performance.error, discipline.error, access.error]);

  const leavingCertificate = async () => {
    try {
      showAlert(await DownloadLeavingCertificate(student.id));
    } catch (err) {
      showAlert(`Failed to generate leaving certificate: ${errorMessage(err, '')}`);
    }
  };

  const regenerate = async () => {
    if (!askConfirm('Generate a new access code? The old code will stop working.')) return;
    try {
      setCode(accessCodeOf(await RegenerateAccessCode(student.id)));
    } catch (err) {
      showAlert(`Failed to regenerate code: ${errorMessage(err, '')}`);
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title="Student Details"
      width={600}
      footer={
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Close
        </button>
      }
    >
      <div className="student-header">
        <div className="photo-preview small">{student.photo_url ? <img src={student.photo_url} alt="" /> : '👤'}</div>
        <div className="student-header-text">
          <h3>{student.name}</h3>
          <div className="muted">
            {student.admission_number} | {className(classes, student.form)} {student.stream}
          </div>
        </div>
        <div className="button-row">
          <button type="button" className="btn btn-secondary btn-sm" onClick={leavingCertificate}>
            📄 Leaving Cert
          </button>
          <button type="button" className="btn btn-secondary btn-sm" onClick={onSendReport}>
            📨 Send Report
          </button>
        </div>
      </div>

      <div className="tabs" role="tablist">
        {TABS.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} className={`tab${tab === id ? ' active' : ''}`} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>

      {tab === 'overview' && (
        <div>
          <Row label="Gender">{GENDER_LABELS[student.gender ?? ''] ?? (student.gender || '—')}</Row>
          <Row label="Date of Birth">{longDate(student.dob, 'en-KE', '—')}</Row>
          <Row label="Enrollment Date">{longDate(student.date_enrolled, 'en-KE', '—')}</Row>
          <Row label="Expected Graduation">{student.expected_graduation_year && student.expected_graduation_year > 0 ? student.expected_graduation_year : '—'}</Row>
          <Row label="Status">{student.is_active ? 'Active' : 'Inactive'}</Row>
          <Row label="Parent Access Code">
            <code className="access-code">{code || '—'}</code>{' '}
            <button type="button" className="btn btn-secondary btn-sm" onClick={regenerate}>
              Regenerate
            </button>
          </Row>
          <h4 className="section-heading">Guardian Information</h4>
          <Row label="Name">{orNotSet(student.guardian_name)}</Row>
          <Row label="Phone">{orNotSet(student.guardian_phone)}</Row>
          <Row label="Email">{orNotSet(student.guardian_email)}</Row>
        </div>
      )}

      {tab === 'performance' && <PerformanceTab results={results} open={openResult} onToggle={(i) => setOpenResult(openResult === i ? null : i)} />}

      {tab === 'discipline' && <DisciplineTab studentId={student.id} cases={cases} reload={loadCases} />}
    </Dialog>
  );
}

function PerformanceTab({ results, open, onToggle }: { results: TermResult[]; open: number | null; onToggle: (i: number) => void }) {
  if (results.length === 0) {
    return (
      <div className="empty-state">
        <div className="empty-state-icon">📊</div>
        <p>No exam results found for this student.</p>
      </div>
    );
  }
  return (
    <table className="data-table">
      <thead>
        <tr>
          <th>Year</th>
          <th>Term</th>
          <th>Mean Score</th>
          <th>Mean Grade</th>
        </tr>
      </thead>
      <tbody>
        {results.map((r, i) => (
          <Fragment key={`${r.year}-${r.term}`}>
            <tr className="clickable" onClick={() => onToggle(i)}>
              <td>{r.year}</td>
              <td>Term {r.term}</td>
              <td>{Number(r.mean_score ?? 0).toFixed(1)}</td>
              <td>{r.mean_grade}</td>
            </tr>
            {open === i && (
              <tr className="breakdown">
                <td colSpan={4}>
                  <strong>Subject Breakdown</strong>
                  <div className="badge-row">
                    {(r.subjects ?? []).map((s) => (
                      <span key={s.subject_id} className="badge badge-secondary">
                        {s.name || s.subject_id}: {s.marks} ({s.grade})
                      </span>
                    ))}
                  </div>
                </td>
              </tr>
            )}
          </Fragment>
        ))}
      </tbody>
    </table>
  );
}

const newCase = () => ({ incident_date: localDate(), type: 'Warning', description: '', action_taken: '', resolved: false });

function DisciplineTab({ studentId, cases, reload }: { studentId: number; cases: DisciplineCase[]; reload: () => Promise<void> }) {
  const [logging, setLogging] = useState(false);
  const [form, setForm] = useState(newCase);
  const [saving, setSaving] = useState(false);
  const { school } = useSession();

  const save = async () => {
    setSaving(true);
    try {
      await CreateDisciplineCase({
        // The case belongs to the school's current term, in the year it happened.
        term: school?.current_term ?? 0,
        year: Number(form.incident_date.slice(0, 4)) || new Date().getFullYear(),
        student_id: studentId,
        category: 'discipline',
        type: form.type,
        severity: 'low',
        description: form.description,
        incident_date: form.incident_date,
        action_taken: form.action_taken,
        // A case settled on the spot is created resolved.
        ...(form.resolved ? { resolved: true } : {}),
      });
      await reload();
      setForm(newCase());
      setLogging(false);
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to save case'));
    } finally {
      setSaving(false);
    }
  };

  const resolve = async (id: number) => {
    try {
      await ResolveDisciplineCase(id);
      await reload();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to resolve case'));
    }
  };

  return (
    <div>
      <div className="section-title-row">
        <h4 className="section-heading">Discipline Cases</h4>
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => setLogging(!logging)}>
          {logging ? 'Cancel' : '+ Log Case'}
        </button>
      </div>
      {logging && (
        <div className="inline-form">
          <div className="form-grid">
            <div>
              <label htmlFor="case-date">Incident Date</label>
              <input id="case-date" type="date" value={form.incident_date} onChange={(e) => setForm({ ...form, incident_date: e.target.value })} />
            </div>
            <div>
              <label htmlFor="case-type">Type</label>
              <select id="case-type" value={form.type} onChange={(e) => setForm({ ...form, type: e.target.value })}>
                {CASE_TYPES.map((t) => (
                  <option key={t}>{t}</option>
                ))}
              </select>
            </div>
          </div>
          <label htmlFor="case-description">Description</label>
          <textarea id="case-description" rows={2} placeholder="Describe the incident..." value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
          <label htmlFor="case-action">Action Taken</label>
          <input id="case-action" placeholder="What action was taken?" value={form.action_taken} onChange={(e) => setForm({ ...form, action_taken: e.target.value })} />
          <label className="checkbox">
            <input type="checkbox" checked={form.resolved} onChange={(e) => setForm({ ...form, resolved: e.target.checked })} /> Mark as resolved
          </label>
          <button type="button" className="btn btn-primary btn-sm" disabled={saving} onClick={save}>
            {saving ? 'Saving...' : 'Save Case'}
          </button>
        </div>
      )}
      {cases.length === 0 ? (
        <div className="empty-state">
          <div className="empty-state-icon">✅</div>
          <p>No discipline cases recorded for this student.</p>
        </div>
      ) : (
        <ul className="case-list">
          {cases.map((c) => (
            <li key={c.id} className="case-item">
              <div className="case-item-head">
                <strong>{c.type}</strong>
                <span className="muted">{c.incident_date}</span>
                <span>{c.resolved ? '✓ Resolved' : '⏳ Open'}</span>
                {!c.resolved && (
                  <button type="button" className="btn btn-secondary btn-sm" onClick={() => resolve(c.id)}>
                    Resolve
                  </button>
                )}
              </div>
              <p>{c.description}</p>
              {c.action_taken && <p className="muted">Action: {c.action_taken}</p>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

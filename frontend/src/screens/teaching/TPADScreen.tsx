import { useMemo, useRef, useState } from 'react';
import {
  CreateTPADAppraisal,
  DownloadPDF,
  GetTPADAppraisal,
  ListTeachers,
  ListTPADAppraisals,
  UpdateTPADAppraisal,
  UpdateTPADRating,
  type TPADAppraisal,
  type TPADRating,
  type TPADRatingUpdate,
  type Teacher,
} from '../../bridge';
import { Badge, type BadgeTone } from '../../components/Badge';
import { errorMessage } from '../../components/feedback';
import { FormDialog, useSave } from '../../components/FormDialog';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { defaultTerm } from '../../components/records';
import { createSaveQueue } from '../../components/saveQueue';
import { useForm } from '../../components/useForm';
import { useLoad } from '../../components/useLoad';
import { TermChoices } from './formBits';
import { Notices, type NoticeState } from './Notices';
import { TPAD_ACTIONS, TPAD_STATUSES, tpadOverall, type TPADAction } from './tpad';
import './teaching.css';

const TONES: Record<string, BadgeTone> = { draft: 'secondary', self_assessed: 'info', appraised: 'warning', agreed: 'success' };
const RATINGS = [0, 1, 2, 3, 4, 5];

function StatusBadge({ status }: { status: string }) {
  const s = status || 'draft';
  return <Badge tone={TONES[s] ?? 'secondary'}>{TPAD_STATUSES[s] ?? s}</Badge>;
}

const teacherName = (a: Pick<TPADAppraisal, 'teacher_name' | 'teacher_id'>) => a.teacher_name || `Teacher #${a.teacher_id}`;

export function TPADScreen() {
  const appraisals = useLoad(() => ListTPADAppraisals(0, 0, ''), []);
  const teachers = useLoad(async () => {
    try {
      const items = await ListTeachers();
      return (items ?? [])
        .map((item) => ((item as { staff?: Teacher }).staff ?? (item as unknown as Teacher)))
        .filter((t) => t && t.is_active !== false);
    } catch {
      return [] as Teacher[];
    }
  }, []);
  const [notice, setNotice] = useState<NoticeState>({ error: '', success: '' });
  const [open, setOpen] = useState<TPADAppraisal | null>(null);
  const [teacherComments, setTeacherComments] = useState('');
  const [appraiserComments, setAppraiserComments] = useState('');
  const [busy, setBusy] = useState(false);
  const [creating, setCreating] = useState(false);
  const list = appraisals.data?.appraisals ?? [];
  const loadError = appraisals.error !== null ? errorMessage(appraisals.error, 'Failed to load appraisals') : '';

  const fail = (err: unknown, fallback: string) => setNotice({ error: errorMessage(err, fallback), success: '' });

  const openAppraisal = async (id: number) => {
    try {
      const a = await GetTPADAppraisal(id);
      setOpen(a);
      setTeacherComments(a.teacher_comments ?? '');
      setAppraiserComments(a.appraiser_comments ?? '');
    } catch (err) {
      fail(err, 'Failed to load appraisal');
    }
  };

  const act = async (action: TPADAction) => {
    if (!open) return;
    setBusy(true);
    try {
      await UpdateTPADAppraisal(open.id, {
        teacher_id: open.teacher_id || 0,
        term: open.term || 1,
        year: open.year || 2026,
        status: TPAD_ACTIONS[action].status,
        teacher_comments: teacherComments,
        appraiser_comments: appraiserComments,
      });
      await openAppraisal(open.id);
      void appraisals.reload();
      setNotice({ error: '', success: `Appraisal ${TPAD_ACTIONS[action].done}` });
    } catch (err) {
      fail(err, 'Failed to update status');
    } finally {
      setBusy(false);
    }
  };

  return (
    <PageFrame title="TPAD Appraisal" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'TPAD Appraisal' }]}>
      {appraisals.loading && appraisals.data === undefined ? (
        <LoadingIndicator />
      ) : (
        <>
          <div className="teaching-head">
            <div>
              <h2>TPAD Appraisal</h2>
              <p className="muted">TSC teacher performance appraisal · {list.length} records</p>
            </div>
            <button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>
              ＋ New Appraisal
            </button>
          </div>
          <Notices
            error={notice.error || loadError}
            success={notice.success}
            onClose={(which) => {
              setNotice({ ...notice, [which]: '' });
              if (which === 'error' && loadError) appraisals.setData(appraisals.data ?? { appraisals: [] });
            }}
          />
          <div className="teaching-split">
            <div className="card">
              <h3>Appraisals</h3>
              {list.length === 0 ? (
                <p className="muted">
                  No appraisals yet. Click <b>New Appraisal</b>.
                </p>
              ) : (
                <div className="teaching-list">
                  {list.map((a) => (
                    <button
                      key={a.id}
                      type="button"
                      className={`teaching-item${open?.id === a.id ? ' selected' : ''}`}
                      data-appraisal={a.id}
                      onClick={() => void openAppraisal(a.id)}
                    >
                      <span>
                        {teacherName(a)} — Term {a.term}, {a.year} <StatusBadge status={a.status} />
                      </span>
                      <small className="muted">
                        {a.appraiser_name ? `Appraiser: ${a.appraiser_name}` : TPAD_STATUSES[a.status || 'draft'] ?? a.status}
                      </small>
                    </button>
                  ))}
                </div>
              )}
            </div>
            <div className="card">
              {!open ? (
                <p className="muted">Select an appraisal on the left, or create a new one.</p>
              ) : (
                <AppraisalPanel
                  key={open.id}
                  appraisal={open}
                  onRatingSaved={(id, change) =>
                    setOpen((a) => (a ? { ...a, ratings: (a.ratings ?? []).map((r) => (r.id === id ? { ...r, ...change } : r)) } : a))
                  }
                  onFail={(err, fallback) => fail(err, fallback ?? 'Failed to save rating')}
                  teacherComments={teacherComments}
                  setTeacherComments={setTeacherComments}
                  appraiserComments={appraiserComments}
                  setAppraiserComments={setAppraiserComments}
                  busy={busy}
                  act={act}
                />
              )}
            </div>
          </div>
        </>
      )}
      {creating && (
        <NewAppraisalDialog
          teachers={teachers.data ?? []}
          onClose={() => setCreating(false)}
          onCreated={(created) => {
            setCreating(false);
            void appraisals.reload();
            if (created?.id) void openAppraisal(created.id);
            setNotice({ error: '', success: 'Appraisal created' });
          }}
        />
      )}
    </PageFrame>
  );
}

interface PanelProps {
  appraisal: TPADAppraisal;
  onRatingSaved: (id: number, change: TPADRatingUpdate) => void;
  onFail: (err: unknown, fallback?: string) => void;
  teacherComments: string;
  setTeacherComments: (v: string) => void;
  appraiserComments: string;
  setAppraiserComments: (v: string) => void;
  busy: boolean;
  act: (action: TPADAction) => Promise<void>;
}

function AppraisalPanel(p: PanelProps) {
  const a = p.appraisal;
  const status = a.status || 'draft';
  const ratings = a.ratings ?? [];
  // What is typed into each line's text fields, shown at once; the line itself changes when its save succeeds.
  const [typed, setTyped] = useState<Record<string, string>>({});
  const queue = useRef(createSaveQueue()).current;

  // Saves of one line run one after another, so the last text typed is the one stored.
  const save = (line: TPADRating, change: TPADRatingUpdate) =>
    queue(line.id, () => UpdateTPADRating(line.id, change)).then(
      () => p.onRatingSaved(line.id, change),
      (err) => p.onFail(err, 'Failed to save rating'),
    );

  const overall = useMemo(() => tpadOverall(ratings), [ratings]);
  const agreed = status === 'agreed';
  return (
    <>
      <h3>
        {teacherName(a)} — Term {a.term}, {a.year}
      </h3>
      <p className="muted">
        Status: <StatusBadge status={status} /> · Overall: {overall}/5{a.appraiser_name && ` · Appraiser: ${a.appraiser_name}`}
      </p>
      <table className="teaching-table">
        <thead>
          <tr>
            <th>Teaching Standard</th>
            <th>Self</th>
            <th>Appraiser</th>
            <th>Update</th>
          </tr>
        </thead>
        <tbody>
          {ratings.map((r) => (
            <tr key={r.id} data-rating={r.id}>
              <td>
                {r.standard}
                {r.evidence && <div className="muted">Evidence: {r.evidence}</div>}
                {r.comment && <div className="muted">Note: {r.comment}</div>}
              </td>
              <td>{r.self_rating > 0 ? r.self_rating : '–'}</td>
              <td>{r.appraiser_rating > 0 ? r.appraiser_rating : '–'}</td>
              <td>
                <select aria-label="Self rating" value={r.self_rating} onChange={(e) => void save(r, { self_rating: Number(e.target.value) })}>
                  {RATINGS.map((n) => (
                    <option key={n} value={n}>
                      {n === 0 ? '–' : n}
                    </option>
                  ))}
                </select>
                <select
                  aria-label="Appraiser rating"
                  value={r.appraiser_rating}
                  onChange={(e) => void save(r, { appraiser_rating: Number(e.target.value) })}
                >
                  {RATINGS.map((n) => (
                    <option key={n} value={n}>
                      {n === 0 ? '–' : n}
                    </option>
                  ))}
                </select>
                {(['evidence', 'comment'] as const).map((key) => (
                  <input
                    key={key}
                    placeholder={key}
                    aria-label={key}
                    value={typed[`${r.id}:${key}`] ?? r[key]}
                    onChange={(e) => {
                      const value = e.target.value;
                      setTyped((t) => ({ ...t, [`${r.id}:${key}`]: value }));
                      void save(r, { [key]: value });
                    }}
                  />
                ))}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="muted">Scale: 1 = below expectation … 5 = exceeds expectation.</p>
      <div className="teaching-section">
        <label>
          Teacher&apos;s comments
          <textarea rows={2} value={p.teacherComments} onChange={(e) => p.setTeacherComments(e.target.value)} />
        </label>
        {!agreed && (
          <div className="teaching-actions">
            <button type="button" className="btn btn-secondary" disabled={p.busy || status === 'self_assessed'} onClick={() => void p.act('self_submit')}>
              Submit self-assessment
            </button>
            {status === 'appraised' && (
              <button type="button" className="btn btn-primary" disabled={p.busy} onClick={() => void p.act('agree')}>
                Agree &amp; sign off
              </button>
            )}
          </div>
        )}
      </div>
      <div className="teaching-section">
        <label>
          Appraiser&apos;s comments
          <textarea rows={2} value={p.appraiserComments} onChange={(e) => p.setAppraiserComments(e.target.value)} />
        </label>
        <div className="teaching-actions">
          {!agreed && (
            <button type="button" className="btn btn-secondary" disabled={p.busy} onClick={() => void p.act('appraise')}>
              Submit appraisal
            </button>
          )}
          <button type="button" className="btn btn-secondary" disabled={p.busy} onClick={() => void p.act('reopen')}>
            Reopen to Draft
          </button>
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() =>
              void DownloadPDF(`/edu/api/v1/regulatory/tpad/appraisals/${a.id}/pdf`, null, `tpad-${a.id}.pdf`).catch((err) => p.onFail(err, 'Failed to download the appraisal'))
            }
          >
            ⬇ PDF
          </button>
        </div>
      </div>
    </>
  );
}

function NewAppraisalDialog({
  teachers,
  onClose,
  onCreated,
}: {
  teachers: Teacher[];
  onClose: () => void;
  onCreated: (created: TPADAppraisal) => void;
}) {
  const blank = () => ({ teacher: 0, appraiser: 0, term: defaultTerm(), year: new Date().getFullYear() });
  const { form, setForm, bindNumber } = useForm(blank);
  const save = useSave();
  const create = () => {
    if (!form.teacher) return save.setFailure('Select a teacher');
    if (!form.term || !form.year) return save.setFailure('Select term and year');
    return save.run(async () => {
      const created = await CreateTPADAppraisal({ teacher_id: form.teacher, appraiser_id: form.appraiser, term: form.term, year: form.year });
      setForm(blank());
      onCreated(created);
    }, 'Failed to create');
  };
  const teacherOptions = teachers.map((t) => (
    <option key={t.id} value={t.id}>
      {t.name}
    </option>
  ));
  return (
    <FormDialog
      title="New TPAD Appraisal"
      onClose={onClose}
      saveLabel="Create Appraisal"
      onSave={create}
      state={save}
      intro={<p className="muted">Creates a self-appraisal for the selected term, seeded with the TPAD teaching standards.</p>}
    >
      <label>
        Teacher *
        <select {...bindNumber('teacher')}>
          <option value={0}>Select teacher</option>
          {teacherOptions}
        </select>
      </label>
      <div className="form-grid">
        <label>
          Term
          <select {...bindNumber('term')}>
            <TermChoices />
          </select>
        </label>
        <label>
          Year
          <input
            type="number"
            min={2020}
            max={2030}
            value={form.year}
            onChange={(e) => setForm({ ...form, year: Number.parseInt(e.target.value, 10) || new Date().getFullYear() })}
          />
        </label>
      </div>
      <label>
        Appraiser (optional)
        <select {...bindNumber('appraiser')}>
          <option value={0}>— select appraiser —</option>
          {teacherOptions}
        </select>
      </label>
    </FormDialog>
  );
}

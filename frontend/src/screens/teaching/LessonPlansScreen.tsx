import { useState } from 'react';
import { CreateLessonPlan, DeleteLessonPlan, GetLessonPlanOptions, ListLessonPlans } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { localDate } from '../../components/dates';
import { askConfirm, errorMessage } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { defaultTerm, list, longDate, nameOf, num, readRaw, text } from '../../components/records';
import { useLoad } from '../../components/useLoad';
import { Choices, streamNames, whole } from './formBits';
import { Notices, type NoticeState } from './Notices';
import './teaching.css';

const PLAN_TEXTS: [string, string][] = [
  ['strand', 'Strand / Topic'],
  ['sub_strand', 'Sub-strand / Sub-topic'],
  ['specific_outcomes', 'Specific Learning Outcomes'],
  ['key_inquiry', 'Key Inquiry Question(s)'],
  ['core_competencies', 'Core Competencies'],
  ['values', 'Values'],
  ['pcis', 'PCIs'],
  ['resources', 'Learning Resources'],
  ['introduction', 'Introduction'],
  ['development', 'Lesson Development'],
  ['conclusion', 'Conclusion'],
  ['extended_activities', 'Extended Activities'],
  ['reflection', 'Reflection / Self-evaluation'],
];

export function LessonPlansScreen() {
  const page = useLoad(async () => {
    const [options, plans] = await Promise.all([GetLessonPlanOptions(), ListLessonPlans()]);
    return { options: readRaw(options) ?? {}, plans: list(readRaw(plans)) };
  }, []);
  const [notice, setNotice] = useState<NoticeState>({ error: '', success: '' });
  const [creating, setCreating] = useState(false);
  const loadError = page.error !== null ? errorMessage(page.error, 'Failed to load') : '';
  const options = page.data?.options ?? {};
  const plans = page.data?.plans ?? [];

  const remove = async (id: number) => {
    if (!askConfirm('Delete this lesson plan?')) return;
    try {
      await DeleteLessonPlan(id);
      // The row goes at once; the list is not loaded again.
      if (page.data) page.setData({ ...page.data, plans: page.data.plans.filter((p) => num(p, 'id') !== id) });
      setNotice({ error: '', success: 'Lesson plan deleted' });
    } catch (err) {
      setNotice({ error: errorMessage(err, 'Failed to delete'), success: '' });
    }
  };

  if (page.loading && page.data === undefined)
    return (
      <PageFrame title="Lesson Plans">
        <LoadingIndicator />
      </PageFrame>
    );
  return (
    <PageFrame title="Lesson Plans" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Lesson Plans' }]}>
      <div className="teaching-head">
        <div>
          <h2>Lesson Plans</h2>
          <p className="muted">
            CBC/TSC lesson preparation{list(options, 'subjects').length > 0 && ` · ${plans.length} plans`}
          </p>
        </div>
        <button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>
          ＋ New Lesson Plan
        </button>
      </div>
      <Notices error={notice.error || loadError} success={notice.success} onClose={(which) => setNotice({ ...notice, [which]: '' })} />
      <div className="card">
        {plans.length === 0 ? (
          <p className="muted">
            No lesson plans yet. Click <b>New Lesson Plan</b> to create one.
          </p>
        ) : (
          <table className="teaching-table">
            <thead>
              <tr>
                <th>Date</th>
                <th>Subject</th>
                <th>Class</th>
                <th>Strand / Topic</th>
                <th>Wk/Lsn</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {plans.map((p) => (
                <tr key={num(p, 'id')} data-plan={num(p, 'id')}>
                  <td>{longDate(text(p, 'date'))}</td>
                  <td>{nameOf(p, 'subject', 'Unknown')}</td>
                  <td>
                    {nameOf(p, 'class')} {text(p, 'stream')}
                  </td>
                  <td>
                    {text(p, 'strand')}
                    {text(p, 'sub_strand') && ` · ${text(p, 'sub_strand')}`}
                  </td>
                  <td>
                    {text(p, 'week_no')}/{text(p, 'lesson_no')}
                  </td>
                  <td>
                    <button type="button" className="btn btn-secondary btn-sm" title="Delete" aria-label="Delete" onClick={() => void remove(num(p, 'id'))}>
                      🗑
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
      {creating && (
        <NewPlanDialog
          options={options}
          onClose={() => setCreating(false)}
          onCreated={() => {
            setCreating(false);
            void page.reload();
            setNotice({ error: '', success: 'Lesson plan saved' });
          }}
        />
      )}
    </PageFrame>
  );
}

function NewPlanDialog({ options, onClose, onCreated }: { options: unknown; onClose: () => void; onCreated: () => void }) {
  const blank = () => ({
    subject_id: 0,
    class_id: 0,
    stream: '',
    date: localDate(),
    duration: '',
    week_no: 1,
    lesson_no: 1,
    roll: 0,
    ...(Object.fromEntries(PLAN_TEXTS.map(([k]) => [k, ''])) as Record<string, string>),
  });
  const [form, setForm] = useState(blank);
  const [failure, setFailure] = useState('');
  const [saving, setSaving] = useState(false);
  const save = async () => {
    if (!form.subject_id || !form.class_id) return setFailure('Select subject and class');
    setSaving(true);
    setFailure('');
    try {
      await CreateLessonPlan(JSON.stringify({ ...form, term: defaultTerm(), year: new Date().getFullYear() }));
      setForm(blank());
      onCreated();
    } catch (err) {
      setFailure(errorMessage(err, 'Failed to save'));
    } finally {
      setSaving(false);
    }
  };
  const number = (key: 'week_no' | 'lesson_no' | 'roll', label: string, min: number) => (
    <label>
      {label}
      <input type="number" min={min} value={form[key]} onChange={(e) => setForm({ ...form, [key]: whole(e.target.value, min) })} />
    </label>
  );
  return (
    <Dialog
      open
      onClose={onClose}
      title="New Lesson Plan"
      width={640}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            Save Lesson Plan
          </button>
        </>
      }
    >
      {failure && <p className="error-text">{failure}</p>}
      <div className="form-grid three">
        <label>
          Subject
          <select value={form.subject_id} onChange={(e) => setForm({ ...form, subject_id: Number(e.target.value) })}>
            <Choices options={options} keyName="subjects" none="Select subject" />
          </select>
        </label>
        <label>
          Class
          <select value={form.class_id} onChange={(e) => setForm({ ...form, class_id: Number(e.target.value) })}>
            <Choices options={options} keyName="classes" none="Select class" />
          </select>
        </label>
        <label>
          Stream
          <select value={form.stream} onChange={(e) => setForm({ ...form, stream: e.target.value })}>
            <option value="">All</option>
            {streamNames(options).map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="form-grid three">
        <label>
          Date
          <input type="date" value={form.date} onChange={(e) => setForm({ ...form, date: e.target.value })} />
        </label>
        <label>
          Duration
          <input placeholder="40 min" value={form.duration} onChange={(e) => setForm({ ...form, duration: e.target.value })} />
        </label>
        {number('roll', 'Roll', 0)}
      </div>
      <div className="form-grid">
        {number('week_no', 'Week', 1)}
        {number('lesson_no', 'Lesson', 1)}
      </div>
      {PLAN_TEXTS.map(([key, label]) => (
        <label key={key}>
          {label}
          <textarea rows={key.length > 12 ? 2 : 1} value={(form as Record<string, unknown>)[key] as string} onChange={(e) => setForm({ ...form, [key]: e.target.value })} />
        </label>
      ))}
    </Dialog>
  );
}

import { useState } from 'react';
import { CreateLessonPlan, DeleteLessonPlan, GetLessonPlanOptions, ListLessonPlans } from '../../bridge';
import { DataTable, type Column } from '../../components/DataTable';
import { localDate } from '../../components/dates';
import { askConfirm, errorMessage } from '../../components/feedback';
import { FormDialog, useSave } from '../../components/FormDialog';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { defaultTerm, list, longDate, nameOf, num, readRaw, text, type Rec } from '../../components/records';
import { useForm } from '../../components/useForm';
import { useLoad } from '../../components/useLoad';
import { Choices, StreamChoices, WeekAndLesson, whole } from './formBits';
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

const PLAN_COLUMNS: Column<Rec>[] = [
  { header: 'Date', cell: (p) => longDate(text(p, 'date')) },
  { header: 'Subject', cell: (p) => nameOf(p, 'subject', 'Unknown') },
  {
    header: 'Class',
    cell: (p) => (
      <>
        {nameOf(p, 'class')} {text(p, 'stream')}
      </>
    ),
  },
  {
    header: 'Strand / Topic',
    cell: (p) => (
      <>
        {text(p, 'strand')}
        {text(p, 'sub_strand') && ` · ${text(p, 'sub_strand')}`}
      </>
    ),
  },
  {
    header: 'Wk/Lsn',
    cell: (p) => (
      <>
        {text(p, 'week_no')}/{text(p, 'lesson_no')}
      </>
    ),
  },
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

  const columns: Column<Rec>[] = [
    ...PLAN_COLUMNS,
    {
      header: 'Actions',
      cell: (p) => (
        <button type="button" className="btn btn-secondary btn-sm" title="Delete" aria-label="Delete" onClick={() => void remove(num(p, 'id'))}>
          🗑
        </button>
      ),
    },
  ];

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
          <DataTable className="teaching-table" columns={columns} rows={plans} rowKey={(p) => num(p, 'id')} rowAttributes={(p) => ({ 'data-plan': num(p, 'id') })} />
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
  const { form, setForm, bind, bindNumber } = useForm(blank);
  const save = useSave();
  const submit = () => {
    if (!form.subject_id || !form.class_id) return save.setFailure('Select subject and class');
    return save.run(async () => {
      await CreateLessonPlan(JSON.stringify({ ...form, term: defaultTerm(), year: new Date().getFullYear() }));
      setForm(blank());
      onCreated();
    }, 'Failed to save');
  };
  return (
    <FormDialog title="New Lesson Plan" width={640} onClose={onClose} saveLabel="Save Lesson Plan" onSave={submit} state={save}>
      <div className="form-grid three">
        <label>
          Subject
          <select {...bindNumber('subject_id')}>
            <Choices options={options} keyName="subjects" none="Select subject" />
          </select>
        </label>
        <label>
          Class
          <select {...bindNumber('class_id')}>
            <Choices options={options} keyName="classes" none="Select class" />
          </select>
        </label>
        <label>
          Stream
          <select {...bind('stream')}>
            <StreamChoices options={options} all="All" />
          </select>
        </label>
      </div>
      <div className="form-grid three">
        <label>
          Date
          <input type="date" {...bind('date')} />
        </label>
        <label>
          Duration
          <input placeholder="40 min" {...bind('duration')} />
        </label>
        <label>
          Roll
          <input type="number" min={0} value={form.roll} onChange={(e) => setForm({ ...form, roll: whole(e.target.value, 0) })} />
        </label>
      </div>
      <WeekAndLesson values={form} onChange={(key, value) => setForm({ ...form, [key]: value })} />
      {PLAN_TEXTS.map(([key, label]) => (
        <label key={key}>
          {label}
          <textarea rows={key.length > 12 ? 2 : 1} value={(form as Record<string, unknown>)[key] as string} onChange={(e) => setForm({ ...form, [key]: e.target.value })} />
        </label>
      ))}
    </FormDialog>
  );
}

import { useRef, useState } from 'react';
import { AddSchemeEntry, CreateRecord, DownloadPDF, CreateScheme, GetScheme, ListRecords, ListSchemes, ListTeachingOptions, ToggleSchemeEntry } from '../../bridge';
import { DataTable, type Column } from '../../components/DataTable';
import { errorMessage } from '../../components/feedback';
import { FormDialog, useSave } from '../../components/FormDialog';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { localDate } from '../../components/dates';
import { defaultTerm, flag, list, longDate, nameOf, num, readRaw, shortDate, text, type Rec } from '../../components/records';
import { useForm } from '../../components/useForm';
import { useLoad } from '../../components/useLoad';
import { Choices, StreamChoices, TermChoices, WeekAndLesson, whole } from './formBits';
import { Notices, type NoticeState } from './Notices';
import './teaching.css';

const ENTRY_TEXTS: [string, string, string][] = [
  ['strand', 'Strand / Topic', 'e.g. Numbers'],
  ['sub_strand', 'Sub-strand / Sub-topic', 'e.g. Fractions'],
  ['specific_outcomes', 'Specific learning outcomes', 'By the end of the lesson, the learner should be able to…'],
  ['key_inquiry', 'Key inquiry question(s)', 'e.g. How do we use fractions every day?'],
  ['learning_experiences', 'Learning experiences / activities', 'e.g. Group work, demonstrations'],
  ['resources', 'Resources', 'e.g. Course book, charts'],
  ['assessment', 'Assessment', 'e.g. Oral questions, exercise'],
  ['reflection', 'Reflection', 'What went well, what to change'],
];

const RECORD_COLUMNS: Column<Rec>[] = [
  { header: 'Date', cell: (r) => longDate(text(r, 'date')) },
  { header: 'Subject', cell: (r) => nameOf(r, 'subject', 'Unknown') },
  {
    header: 'Class',
    cell: (r) => (
      <>
        {nameOf(r, 'class')}
        {text(r, 'stream') && ` ${text(r, 'stream')}`}
      </>
    ),
  },
  {
    header: 'Wk/Lsn',
    cell: (r) => (
      <>
        {text(r, 'week_no')}/{text(r, 'lesson_no')}
      </>
    ),
  },
  { header: 'Work Covered', cell: (r) => text(r, 'work_covered') },
  { header: 'Remarks', cell: (r) => text(r, 'remarks') },
];

function SchemeHeading({ scheme }: { scheme: unknown }) {
  const title = text(scheme, 'title');
  return (
    <>
      <strong>
        {nameOf(scheme, 'subject', 'Unknown')} — {nameOf(scheme, 'class', 'Unknown')} {text(scheme, 'stream')}
      </strong>
      <small className="muted">
        Term {text(scheme, 'term', '?')}, {text(scheme, 'year', '?')}
        {title && ` · ${title}`}
      </small>
    </>
  );
}

export function SchemesOfWorkScreen() {
  const page = useLoad(async () => {
    const [options, schemes, records] = await Promise.all([ListTeachingOptions(), ListSchemes(), ListRecords()]);
    return { options: readRaw(options) ?? {}, schemes: list(readRaw(schemes)), records: list(readRaw(records)) };
  }, []);
  const [notice, setNotice] = useState<NoticeState>({ error: '', success: '' });
  const [selected, setSelected] = useState<number | null>(null);
  const [detail, setDetail] = useState<Rec | null>(null);
  const [newScheme, setNewScheme] = useState(false);
  const [newRecord, setNewRecord] = useState(false);
  const recordsRef = useRef<HTMLDivElement>(null);
  const fail = (err: unknown, fallback: string) => setNotice({ error: errorMessage(err, fallback), success: '' });
  const ok = (message: string) => setNotice({ error: '', success: message });
  const loadError = page.error !== null ? errorMessage(page.error, 'Failed to load data') : '';
  const options = page.data?.options ?? {};
  const schemes = page.data?.schemes ?? [];
  const records = page.data?.records ?? [];

  const loadDetail = async (id: number) => {
    try {
      setDetail((readRaw(await GetScheme(id)) as Rec) ?? null);
    } catch (err) {
      fail(err, 'Failed to load scheme detail');
    }
  };
  const select = (id: number) => {
    if (selected === id) {
      setSelected(null);
      setDetail(null);
      return;
    }
    setSelected(id);
    setDetail(null);
    void loadDetail(id);
  };

  if (page.loading && page.data === undefined)
    return (
      <PageFrame title="Schemes of Work">
        <LoadingIndicator />
      </PageFrame>
    );
  return (
    <PageFrame title="Schemes of Work" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Schemes of Work' }]}>
      <div className="teaching-head">
        <div>
          <h2>Schemes &amp; Records of Work</h2>
          <p className="muted">
            TSC/CBC planning &amp; lesson coverage tracking
            {list(options, 'subjects').length > 0 && ` · ${schemes.length} schemes`}
          </p>
        </div>
        <div className="teaching-actions">
          <button type="button" className="btn btn-primary" onClick={() => setNewScheme(true)}>
            ＋ New Scheme
          </button>
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() => {
              setNotice({ error: '', success: '' });
              recordsRef.current?.scrollIntoView({ behavior: 'smooth' });
            }}
          >
            📋 Records of Work
          </button>
        </div>
      </div>
      <Notices error={notice.error || loadError} success={notice.success} onClose={(which) => setNotice({ ...notice, [which]: '' })} />
      <div className="teaching-split">
        <div className="card">
          <h3>Schemes of Work</h3>
          {schemes.length === 0 ? (
            <p className="muted">
              No schemes yet. Click <b>New Scheme</b> to start.
            </p>
          ) : (
            <div className="teaching-list">
              {schemes.map((s) => (
                <button
                  key={num(s, 'id')}
                  type="button"
                  data-scheme={num(s, 'id')}
                  className={`teaching-item${selected === num(s, 'id') ? ' selected' : ''}`}
                  onClick={() => select(num(s, 'id'))}
                >
                  <SchemeHeading scheme={s} />
                </button>
              ))}
            </div>
          )}
        </div>
        <div className="card">
          {selected === null ? (
            <p className="muted">Select a scheme of work on the left, or create a new one.</p>
          ) : detail === null ? (
            <LoadingIndicator />
          ) : (
            <SchemeDetail
              key={selected}
              scheme={detail}
              reload={() => loadDetail(selected)}
              onFail={fail}
              onAdded={() => ok('Entry added')}
            />
          )}
        </div>
      </div>
      <div className="card teaching-section" ref={recordsRef}>
        <div className="teaching-head">
          <h3>Records of Work Covered</h3>
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => setNewRecord(true)}>
            ＋ Add Record
          </button>
        </div>
        {records.length === 0 ? (
          <p className="muted">No records of work yet.</p>
        ) : (
          <DataTable className="teaching-table" columns={RECORD_COLUMNS} rows={records} rowKey={(r) => num(r, 'id')} />
        )}
      </div>
      {newScheme && (
        <NewSchemeDialog
          options={options}
          onClose={() => setNewScheme(false)}
          onCreated={() => {
            setNewScheme(false);
            void page.reload();
            ok('Scheme created');
          }}
        />
      )}
      {newRecord && (
        <NewRecordDialog
          options={options}
          onClose={() => setNewRecord(false)}
          onCreated={() => {
            setNewRecord(false);
            void page.reload().catch(() => undefined);
            ok('Record saved');
          }}
        />
      )}
    </PageFrame>
  );
}

function SchemeDetail({
  scheme,
  reload,
  onFail,
  onAdded,
}: {
  scheme: Rec;
  reload: () => Promise<void>;
  onFail: (err: unknown, fallback: string) => void;
  onAdded: () => void;
}) {
  const [adding, setAdding] = useState(false);
  const entries = list(scheme, 'entries');
  const toggle = async (entry: Rec) => {
    try {
      await ToggleSchemeEntry(num(entry, 'id'));
      await reload();
    } catch (err) {
      onFail(err, 'Failed to toggle entry');
    }
  };
  const columns: Column<Rec>[] = [
    { header: 'Wk', cell: (e) => text(e, 'week_no') },
    { header: 'Lsn', cell: (e) => text(e, 'lesson_no') },
    {
      header: 'Strand / Sub-strand',
      cell: (e) => (
        <>
          {text(e, 'strand')}
          <div className="muted">{text(e, 'sub_strand')}</div>
        </>
      ),
    },
    { header: 'Specific Outcomes', cell: (e) => text(e, 'specific_outcomes') },
    {
      header: 'Covered',
      cell: (e) => {
        const date = text(e, 'covered_date');
        return (
          <button type="button" className="btn btn-secondary btn-sm" title="Toggle covered" onClick={() => void toggle(e)}>
            {flag(e, 'covered') ? `✓${date ? ` ${shortDate(date)}` : ''}` : 'Mark'}
          </button>
        );
      },
    },
  ];
  return (
    <>
      <div className="teaching-head">
        <div>
          <SchemeHeading scheme={scheme} />
        </div>
        <div className="teaching-actions">
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => setAdding(true)}>
            ＋ Add weekly entry
          </button>
          <button
            type="button"
            className="btn btn-secondary btn-sm"
            onClick={() =>
              void DownloadPDF(`/edu/api/v1/teaching/schemes/${num(scheme, 'id')}/pdf`, null, `scheme-of-work-${num(scheme, 'id')}.pdf`).catch((err) =>
                onFail(err, 'Failed to download the scheme'),
              )
            }
          >
            ⬇ PDF
          </button>
        </div>
      </div>
      {entries.length === 0 ? (
        <p className="muted">No entries yet — add the first week below.</p>
      ) : (
        <DataTable className="teaching-table" columns={columns} rows={entries} rowKey={(e) => num(e, 'id')} rowAttributes={(e) => ({ 'data-entry': num(e, 'id') })} />
      )}
      {adding && (
        <EntryForm
          schemeId={num(scheme, 'id')}
          onClose={() => setAdding(false)}
          onAdded={() => {
            setAdding(false);
            void reload();
            onAdded();
          }}
          onFail={onFail}
        />
      )}
    </>
  );
}

function EntryForm({
  schemeId,
  onClose,
  onAdded,
  onFail,
}: {
  schemeId: number;
  onClose: () => void;
  onAdded: () => void;
  onFail: (err: unknown, fallback: string) => void;
}) {
  const blank = (): Record<string, string | number> => ({ week_no: 1, lesson_no: 1, ...Object.fromEntries(ENTRY_TEXTS.map(([k]) => [k, ''])) });
  const [entry, setEntry] = useState(blank);
  const [failure, setFailure] = useState('');
  const add = async () => {
    if (!String(entry.strand).trim()) return setFailure('Strand is required');
    setFailure('');
    try {
      await AddSchemeEntry(schemeId, JSON.stringify(entry));
      setEntry(blank());
      onAdded();
    } catch (err) {
      onFail(err, 'Failed to add entry');
    }
  };
  return (
    <div className="teaching-section card">
      <div className="teaching-head">
        <h4>Add weekly entry</h4>
        <button type="button" className="notice-close" aria-label="Close" onClick={onClose}>
          ✕
        </button>
      </div>
      {failure && <p className="error-text">{failure}</p>}
      <WeekAndLesson values={{ week_no: entry.week_no, lesson_no: entry.lesson_no }} onChange={(key, value) => setEntry({ ...entry, [key]: value })} />
      {ENTRY_TEXTS.map(([key, label, placeholder]) => (
        <label key={key}>
          {label}
          <input placeholder={placeholder} value={entry[key]} onChange={(e) => setEntry({ ...entry, [key]: e.target.value })} />
        </label>
      ))}
      <button type="button" className="btn btn-primary" onClick={() => void add()}>
        Add Entry
      </button>
    </div>
  );
}

function NewSchemeDialog({ options, onClose, onCreated }: { options: unknown; onClose: () => void; onCreated: () => void }) {
  const blank = () => ({ subject_id: 0, class_id: 0, stream: '', term: 1, year: new Date().getFullYear(), title: '' });
  const { form, setForm, bind, bindNumber } = useForm(blank);
  const save = useSave();
  const create = () => {
    if (!form.subject_id || !form.class_id) return save.setFailure('Select subject and class');
    return save.run(async () => {
      await CreateScheme(JSON.stringify(form));
      setForm(blank());
      onCreated();
    }, 'Failed to create scheme');
  };
  return (
    <FormDialog title="New Scheme of Work" onClose={onClose} saveLabel="Create Scheme" onSave={create} state={save}>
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
          <StreamChoices options={options} all="All streams" />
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
          <input type="number" value={form.year} onChange={(e) => setForm({ ...form, year: whole(e.target.value, new Date().getFullYear()) })} />
        </label>
      </div>
      <label>
        Title (optional)
        <input placeholder="e.g. Integrated Science — Term 1" {...bind('title')} />
      </label>
    </FormDialog>
  );
}

function NewRecordDialog({ options, onClose, onCreated }: { options: unknown; onClose: () => void; onCreated: () => void }) {
  const blank = () => ({ subject_id: 0, class_id: 0, stream: '', date: localDate(), week_no: 1, lesson_no: 1, work_covered: '', remarks: '' });
  const { form, setForm, bind, bindNumber } = useForm(blank);
  const save = useSave();
  const submit = () => {
    if (!form.subject_id || !form.class_id || !form.work_covered.trim()) return save.setFailure('Subject, class, and work covered are required');
    return save.run(async () => {
      await CreateRecord(JSON.stringify({ ...form, term: defaultTerm(), year: new Date().getFullYear(), scheme_id: 0 }));
      setForm(blank());
      onCreated();
    }, 'Failed to save record');
  };
  return (
    <FormDialog title="Record of Work Covered" onClose={onClose} saveLabel="Save Record" onSave={submit} state={save}>
      <div className="form-grid">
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
      </div>
      <div className="form-grid">
        <label>
          Stream
          <select {...bind('stream')}>
            <StreamChoices options={options} all="All" />
          </select>
        </label>
        <label>
          Date
          <input type="date" {...bind('date')} />
        </label>
      </div>
      <WeekAndLesson values={form} onChange={(key, value) => setForm({ ...form, [key]: value })} />
      <label>
        Work covered
        <textarea rows={3} {...bind('work_covered')} />
      </label>
      <label>
        Remarks
        <input {...bind('remarks')} />
      </label>
    </FormDialog>
  );
}

import { useRef, useState } from 'react';
import {
  CreateLessonObservation,
  GetLessonObservation,
  GetLessonObservationOptions,
  ListLessonObservations,
  SaveObservationRating,
  UpdateObservationStatus,
} from '../../bridge';
import { Badge } from '../../components/Badge';
import { localDate } from '../../components/dates';
import { errorMessage } from '../../components/feedback';
import { FormDialog, useSave } from '../../components/FormDialog';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { defaultTerm, list, longDate, nameOf, num, readRaw, text, type Rec } from '../../components/records';
import { createSaveQueue } from '../../components/saveQueue';
import { useForm } from '../../components/useForm';
import { useLoad } from '../../components/useLoad';
import { TermChoices } from './formBits';
import { Notices, type NoticeState } from './Notices';
import { DONE, OBSERVATION_SCALE, RECOMMENDATIONS, observationOverall } from './observation';
import './teaching.css';

const statusOf = (o: unknown) => text(o, 'status', 'draft');

export function LessonObservationScreen() {
  const page = useLoad(async () => {
    const [options, observations] = await Promise.all([GetLessonObservationOptions(), ListLessonObservations()]);
    return { options: readRaw(options) ?? {}, observations: list(readRaw(observations)) };
  }, []);
  const [notice, setNotice] = useState<NoticeState>({ error: '', success: '' });
  const [open, setOpen] = useState<Rec | null>(null);
  const [creating, setCreating] = useState(false);
  const observations = page.data?.observations ?? [];
  const options = page.data?.options;
  const loadError = page.error !== null ? errorMessage(page.error, 'Failed to load') : '';
  const fail = (err: unknown, fallback: string) => setNotice({ error: errorMessage(err, fallback), success: '' });

  const openObservation = async (id: number) => {
    try {
      const detail = readRaw(await GetLessonObservation(id));
      setOpen((detail as Rec) ?? null);
    } catch (err) {
      fail(err, 'Failed to load observation');
    }
  };

  return (
    <PageFrame title="Lesson Observation" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Lesson Observation' }]}>
      {page.loading && page.data === undefined ? (
        <LoadingIndicator />
      ) : (
        <>
          <div className="teaching-head">
            <div>
              <h2>Lesson Observation</h2>
              <p className="muted">TSC classroom observation · {observations.length} records</p>
            </div>
            <button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>
              ＋ New Observation
            </button>
          </div>
          <Notices
            error={notice.error || loadError}
            success={notice.success}
            onClose={(which) => setNotice({ ...notice, [which]: '' })}
          />
          <div className="teaching-split">
            <div className="card">
              <h3>Observations</h3>
              {observations.length === 0 ? (
                <p className="muted">
                  No observation records yet. Click <b>New Observation</b>.
                </p>
              ) : (
                <div className="teaching-list">
                  {observations.map((o) => {
                    const id = num(o, 'id');
                    const subject = nameOf(o, 'subject');
                    const date = text(o, 'date');
                    return (
                      <button
                        key={id}
                        type="button"
                        className={`teaching-item${open && num(open, 'id') === id ? ' selected' : ''}`}
                        data-observation={id}
                        onClick={() => void openObservation(id)}
                      >
                        <span>
                          {nameOf(o, 'teacher', 'Unknown')}
                          {subject && ` — ${subject}`}
                        </span>
                        <small className="muted">
                          {date && `${longDate(date)} · `}Term {text(o, 'term')}, {text(o, 'year')} · {statusOf(o)}
                        </small>
                      </button>
                    );
                  })}
                </div>
              )}
            </div>
            <div className="card">
              {!open ? (
                <p className="muted">Select an observation from the left panel to view details and rate criteria.</p>
              ) : (
                <ObservationPanel
                  key={num(open, 'id')}
                  observation={open}
                  setObservation={setOpen}
                  reload={() => openObservation(num(open, 'id'))}
                  onFail={fail}
                  onDone={(message) => {
                    setNotice({ error: '', success: message });
                    void page.reload();
                  }}
                />
              )}
            </div>
          </div>
        </>
      )}
      {creating && (
        <NewObservationDialog
          options={options}
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            void page.reload();
            if (id) void openObservation(id);
            setNotice({ error: '', success: 'Observation created' });
          }}
        />
      )}
    </PageFrame>
  );
}

interface PanelProps {
  observation: Rec;
  setObservation: (update: (o: Rec | null) => Rec | null) => void;
  reload: () => Promise<void>;
  onFail: (err: unknown, fallback: string) => void;
  onDone: (message: string) => void;
}

function ObservationPanel({ observation: o, setObservation, reload, onFail, onDone }: PanelProps) {
  const id = num(o, 'id');
  const status = statusOf(o);
  const ratings = list(o, 'ratings');
  const [comments, setComments] = useState(text(o, 'observer_comments'));
  const [recommendation, setRecommendation] = useState(text(o, 'recommendation'));
  const [response, setResponse] = useState(text(o, 'teacher_response'));
  const [typed, setTyped] = useState<Record<number, string>>({});
  const [busy, setBusy] = useState(false);
  const queue = useRef(createSaveQueue()).current;

  // The line changes on screen once its save succeeds; saves of one line go one after another.
  const save = (line: Rec, rating: number, comment: string) => {
    const lineId = num(line, 'id');
    return queue(lineId, () => SaveObservationRating(id, JSON.stringify({ rating_id: lineId, rating, comment }))).then(
      () =>
        setObservation((cur) =>
          cur
            ? {
                ...cur,
                ratings: list(cur, 'ratings').map((r) => (num(r, 'id') === lineId ? { ...r, rating, comment } : r)),
              }
            : cur,
        ),
      (err) => onFail(err, 'Failed to save rating'),
    );
  };

  const step = async (action: string, extra: Rec = {}) => {
    setBusy(true);
    try {
      await UpdateObservationStatus(id, JSON.stringify({ action, ...extra }));
      await reload();
      onDone(`Observation ${DONE[action]}`);
    } catch (err) {
      onFail(err, 'Failed to update status');
    } finally {
      setBusy(false);
    }
  };

  const topic = text(o, 'lesson_topic');
  const duration = text(o, 'duration');
  const shownComments = text(o, 'observer_comments');
  const shownRecommendation = text(o, 'recommendation');
  const shownResponse = text(o, 'teacher_response');
  return (
    <>
      <h3>
        {nameOf(o, 'teacher', 'Unknown')} — {nameOf(o, 'subject', '(no subject)')}
      </h3>
      <p className="muted">
        Observer: {nameOf(o, 'observer')} · Status: <span data-status>{status}</span> · Overall: {observationOverall(ratings)}/4
      </p>
      {topic && (
        <p>
          Topic: {topic}
          {duration && ` · ${duration}`}
        </p>
      )}
      <div className="big-score">
        {observationOverall(ratings)} <small className="muted">/ 4</small>
      </div>
      <table className="teaching-table">
        <thead>
          <tr>
            <th>Criterion</th>
            <th>Rating</th>
            <th>Comment</th>
          </tr>
        </thead>
        <tbody>
          {ratings.map((r) => {
            const lineId = num(r, 'id');
            const rating = num(r, 'rating');
            const comment = typed[lineId] ?? text(r, 'comment');
            return (
              <tr key={lineId} data-criterion={lineId}>
                <td>{text(r, 'criterion')}</td>
                <td>
                  <div className="rating-buttons">
                    {OBSERVATION_SCALE.map((label, value) => (
                      <button
                        key={value}
                        type="button"
                        title={label}
                        className={`btn btn-secondary btn-sm${rating === value ? ' active' : ''}`}
                        onClick={() => void save(r, value, comment)}
                      >
                        {value === 0 ? '–' : value}
                      </button>
                    ))}
                  </div>
                </td>
                <td>
                  <input
                    placeholder="Comment…"
                    aria-label="Comment"
                    value={comment}
                    onChange={(e) => {
                      const value = e.target.value;
                      setTyped((t) => ({ ...t, [lineId]: value }));
                      void save(r, rating, value);
                    }}
                  />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p className="muted">Scale: 1 = Unsatisfactory &nbsp;·&nbsp; 2 = Satisfactory &nbsp;·&nbsp; 3 = Good &nbsp;·&nbsp; 4 = Excellent</p>

      {status === 'draft' && num(o, 'observer_id') > 0 && (
        <div className="teaching-section">
          <label>
            Overall comments
            <textarea rows={2} value={comments} onChange={(e) => setComments(e.target.value)} />
          </label>
          <select aria-label="Recommendation" value={recommendation} onChange={(e) => setRecommendation(e.target.value)}>
            <option value="">— recommendation —</option>
            {RECOMMENDATIONS.map((r) => (
              <option key={r} value={r}>
                {r}
              </option>
            ))}
          </select>
          <div className="teaching-actions">
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy}
              onClick={() => void step('share', { observer_comments: comments, recommendation })}
            >
              Share with teacher
            </button>
          </div>
        </div>
      )}
      {status === 'shared' && (
        <div className="teaching-section">
          <label>
            Your response
            <textarea rows={2} value={response} onChange={(e) => setResponse(e.target.value)} />
          </label>
          <div className="teaching-actions">
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void step('acknowledge', { teacher_response: response })}>
              Acknowledge &amp; sign off
            </button>
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void step('reopen')}>
              Reopen
            </button>
          </div>
        </div>
      )}
      {status === 'acknowledged' && (
        <div className="teaching-actions">
          <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void step('reopen')}>
            Reopen (reset to draft)
          </button>
        </div>
      )}
      {shownComments && status !== 'draft' && (
        <div className="teaching-section">
          <h4>Observer&apos;s comments</h4>
          <p>{shownComments}</p>
          {shownRecommendation && <Badge tone="info">{shownRecommendation}</Badge>}
        </div>
      )}
      {shownResponse && (
        <div className="teaching-section">
          <h4>Teacher&apos;s response</h4>
          <p>{shownResponse}</p>
        </div>
      )}
    </>
  );
}

function NewObservationDialog({
  options,
  onClose,
  onCreated,
}: {
  options: unknown;
  onClose: () => void;
  onCreated: (id: number) => void;
}) {
  const blank = () => ({
    teacher_id: 0,
    subject_id: 0,
    class_id: 0,
    stream: '',
    term: defaultTerm(),
    year: new Date().getFullYear(),
    date: localDate(),
    duration: '40 min',
    lesson_topic: '',
  });
  const { form, setForm, bind, bindNumber } = useForm(blank);
  const save = useSave();
  const choices = (key: string) =>
    list(options, key).map((item) => (
      <option key={num(item, 'id')} value={num(item, 'id')}>
        {text(item, 'name')}
      </option>
    ));
  const create = () => {
    if (!form.teacher_id) return save.setFailure('Select a teacher to observe');
    return save.run(async () => {
      const reply = readRaw(await CreateLessonObservation(JSON.stringify(form)));
      setForm(blank());
      onCreated(num(reply, 'id'));
    }, 'Failed to create');
  };
  return (
    <FormDialog
      title="New Lesson Observation"
      onClose={onClose}
      saveLabel="Create Observation"
      onSave={create}
      state={save}
      intro={<p className="muted">You (the observer) will be recorded as the observer. The 10 TSC observation criteria are seeded automatically.</p>}
    >
      <label>
        <span>
          Teacher being observed <span style={{ color: 'var(--danger)' }}>*</span>
        </span>
        <select {...bindNumber('teacher_id')}>
          <option value={0}>— select teacher —</option>
          {choices('staff')}
        </select>
      </label>
      <div className="form-grid">
        <label>
          Subject
          <select {...bindNumber('subject_id')}>
            <option value={0}>— select —</option>
            {choices('subjects')}
          </select>
        </label>
        <label>
          Class
          <select {...bindNumber('class_id')}>
            <option value={0}>— select —</option>
            {choices('classes')}
          </select>
        </label>
      </div>
      <label>
        Stream (optional)
        <input placeholder="e.g. East" {...bind('stream')} />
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
            value={form.year}
            onChange={(e) => setForm({ ...form, year: Number.parseInt(e.target.value, 10) || new Date().getFullYear() })}
          />
        </label>
      </div>
      <label>
        Date of observation
        <input type="date" {...bind('date')} />
      </label>
      <label>
        Duration
        <input placeholder="e.g. 40 minutes" {...bind('duration')} />
      </label>
      <label>
        Lesson topic observed
        <input placeholder="e.g. Photosynthesis" {...bind('lesson_topic')} />
      </label>
    </FormDialog>
  );
}

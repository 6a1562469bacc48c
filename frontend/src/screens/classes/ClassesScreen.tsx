import { useState } from 'react';
import {
  AssignClassTeacher,
  CreateClass,
  CreateStream,
  DeleteClass,
  DeleteStream,
  ListClasses,
  ListClassTeachers,
  ListStaff,
  ListStreams,
  ListSubjects,
  UpdateClass,
  UpdateClassSubjects,
  UpdateStream,
  type AcademicClass,
  type ClassTeacher,
  type StaffMember,
  type Stream,
  type Subject,
} from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { mappingBody, mappingFor, subjectGroups, toggleSubject } from './classSubjects';
import './classes.css';

interface Lists {
  classes: AcademicClass[];
  streams: Stream[];
  subjects: Subject[];
  classTeachers: ClassTeacher[];
  staff: StaffMember[];
}

const orEmpty = <T,>(what: string, load: Promise<T[]>) =>
  load.catch((err: unknown) => {
    console.error(what, err);
    return [] as T[];
  });

async function loadLists(): Promise<Lists> {
  const [classes, streams, subjects, classTeachers] = await Promise.all([
    orEmpty('Loading classes failed:', ListClasses()),
    orEmpty('Loading streams failed:', ListStreams()),
    orEmpty('Loading subjects failed:', ListSubjects()),
    orEmpty('Loading class teachers failed:', ListClassTeachers()),
  ]);
  const staff = await orEmpty('Could not load staff list (permission denied?):', ListStaff());
  return { classes, streams, subjects, classTeachers, staff };
}

type OpenDialog =
  | { kind: 'class'; editing: AcademicClass | null }
  | { kind: 'stream'; editing: Stream | null }
  | { kind: 'subjects'; cls: AcademicClass }
  | { kind: 'teacher'; cls: AcademicClass }
  | null;

/** Runs a change; a failure shows the server's message (or the fallback) in an alert. */
async function attempt(change: () => Promise<unknown>, fallback = 'Failed'): Promise<boolean> {
  try {
    await change();
    return true;
  } catch (err) {
    showAlert(errorMessage(err, fallback));
    return false;
  }
}

export function ClassesScreen() {
  const { hasPermission } = useSession();
  const { data, loading, reload } = useLoad(loadLists, []);
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const can = (action: string) => hasPermission('classes', action);
  const { classes, streams, subjects, classTeachers, staff } = data ?? { classes: [], streams: [], subjects: [], classTeachers: [], staff: [] };
  const close = () => setDialog(null);
  const saved = () => {
    close();
    void reload();
  };
  const remove = async (question: string, change: () => Promise<unknown>) => {
    if (askConfirm(question) && (await attempt(change))) await reload();
  };
  const teacherName = (id: number) => staff.find((s) => s.id === id)?.name ?? `Staff #${id}`;

  return (
    <PageFrame
      title="Class & Stream Management"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Classes & Streams' }]}
      actions={
        can('create') && (
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setDialog({ kind: 'stream', editing: null })}>
              Add Stream
            </button>
            <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'class', editing: null })}>
              Add Class
            </button>
          </>
        )
      }
    >
      {loading && !data ? (
        <LoadingIndicator />
      ) : (
        <div className="classes-layout">
          <div className="class-cards">
            {classes.length === 0 ? (
              <EmptyState icon="🏫" title="No classes" message="Add your first class to get started" />
            ) : (
              classes.map((cls) => {
                const mine = classTeachers.filter((t) => t.class_id === cls.id);
                const whole = mine.find((t) => t.stream_id === 0);
                const groups = subjectGroups(cls, streams);
                return (
                  <div key={cls.id} className="card class-card" data-class={cls.name}>
                    <div className="section-title-row">
                      <h3>
                        {cls.name}
                        {can('edit') && (
                          <button type="button" className="icon-button" aria-label={`Edit ${cls.name}`} onClick={() => setDialog({ kind: 'class', editing: cls })}>
                            ✎
                          </button>
                        )}
                      </h3>
                      <span className="badge badge-info">Level {cls.level}</span>
                    </div>
                    {whole && (
                      <div className="class-teacher">
                        👤 Class Teacher: <strong>{teacherName(whole.teacher_id)}</strong>
                      </div>
                    )}
                    {streams.map((s) => {
                      const record = mine.find((t) => t.stream_id === s.id);
                      return (
                        record && (
                          <div key={s.id} className="class-teacher">
                            👤 {s.name} Teacher: <strong>{teacherName(record.teacher_id)}</strong>
                          </div>
                        )
                      );
                    })}
                    <div className="class-subjects">
                      {groups.length === 0 ? (
                        <p className="muted">No subjects assigned yet.</p>
                      ) : (
                        groups.map((g) => (
                          <div key={g.title}>
                            <div className="caption">{g.title}</div>
                            {g.subjects.map((s) => (
                              <span key={s.id} className="subject-pill">
                                {s.subject?.name ?? subjects.find((x) => x.id === s.subject_id)?.name ?? `Subject #${s.subject_id}`} {s.lessons_per_week}/wk
                              </span>
                            ))}
                          </div>
                        ))
                      )}
                    </div>
                    <div className="button-row">
                      {can('edit') && (
                        <>
                          <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'subjects', cls })}>
                            Edit Subjects
                          </button>
                          <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'teacher', cls })}>
                            👤 Class Teacher
                          </button>
                        </>
                      )}
                      {can('delete') && (
                        <button type="button" className="btn btn-danger btn-sm" aria-label={`Delete ${cls.name}`} onClick={() => void remove('Delete class?', () => DeleteClass(cls.id))}>
                          🗑
                        </button>
                      )}
                    </div>
                  </div>
                );
              })
            )}
          </div>
          <div className="card streams-panel">
            <h3>Streams</h3>
            {streams.length === 0 ? (
              <p className="muted">No streams defined.</p>
            ) : (
              <ul className="stream-list">
                {streams.map((s) => (
                  <li key={s.id}>
                    <span>{s.name}</span>
                    <span>
                      {can('edit') && (
                        <button type="button" className="icon-button" aria-label={`Edit ${s.name}`} onClick={() => setDialog({ kind: 'stream', editing: s })}>
                          ✎
                        </button>
                      )}
                      {can('delete') && (
                        <button type="button" className="icon-button" aria-label={`Delete ${s.name}`} onClick={() => void remove('Delete stream?', () => DeleteStream(s.id))}>
                          🗑
                        </button>
                      )}
                    </span>
                  </li>
                ))}
              </ul>
            )}
            {can('create') && (
              <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'stream', editing: null })}>
                + Add Stream
              </button>
            )}
          </div>
        </div>
      )}

      {dialog?.kind === 'class' && <ClassDialog editing={dialog.editing} onClose={close} onSaved={saved} />}
      {dialog?.kind === 'stream' && <StreamDialog editing={dialog.editing} onClose={close} onSaved={saved} />}
      {dialog?.kind === 'subjects' && <SubjectsDialog cls={dialog.cls} streams={streams} subjects={subjects} onClose={close} onSaved={saved} />}
      {dialog?.kind === 'teacher' && <ClassTeacherDialog cls={dialog.cls} streams={streams} staff={staff} onClose={close} onSaved={saved} />}
    </PageFrame>
  );
}

interface DialogProps {
  onClose: () => void;
  onSaved: () => void;
}

function useSave(onSaved: () => void) {
  const [saving, setSaving] = useState(false);
  const save = async (change: () => Promise<unknown>, fallback?: string) => {
    setSaving(true);
    const ok = await attempt(change, fallback);
    setSaving(false);
    if (ok) onSaved();
  };
  return { saving, save };
}

function SaveButton({ saving, label, onClick }: { saving: boolean; label: string; onClick: () => void }) {
  return (
    <button type="button" className="btn btn-primary" disabled={saving} onClick={onClick}>
      {saving ? 'Saving...' : label}
    </button>
  );
}

function ClassDialog({ editing, onClose, onSaved }: DialogProps & { editing: AcademicClass | null }) {
  const [name, setName] = useState(editing?.name ?? '');
  const [level, setLevel] = useState(String(editing?.level ?? 1));
  const { saving, save } = useSave(onSaved);
  const submit = () => {
    const n = parseInt(level, 10) || 0;
    void save(() => (editing ? UpdateClass(editing.id, name, n) : CreateClass(name, n)));
  };
  return (
    <Dialog open onClose={onClose} title={editing ? 'Edit Class' : 'Add New Class'} footer={<SaveButton saving={saving} label="Save Class" onClick={submit} />}>
      <label>
        Class Name *
        <input placeholder="e.g. Form 1" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label>
        Level (Numeric sort order) *
        <input type="number" min={1} value={level} onChange={(e) => setLevel(e.target.value)} />
      </label>
    </Dialog>
  );
}

function StreamDialog({ editing, onClose, onSaved }: DialogProps & { editing: Stream | null }) {
  const [name, setName] = useState(editing?.name ?? '');
  const { saving, save } = useSave(onSaved);
  const submit = () => void save(() => (editing ? UpdateStream(editing.id, name) : CreateStream(name)));
  return (
    <Dialog open onClose={onClose} title={editing ? 'Edit Stream' : 'Add New Stream'} footer={<SaveButton saving={saving} label="Save Stream" onClick={submit} />}>
      <label>
        Stream Name *
        <input placeholder="e.g. North" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
    </Dialog>
  );
}

function SubjectsDialog({ cls, streams, subjects, onClose, onSaved }: DialogProps & { cls: AcademicClass; streams: Stream[]; subjects: Subject[] }) {
  const [streamId, setStreamId] = useState(0);
  const [mapping, setMapping] = useState(() => mappingFor(cls, 0));
  const { saving, save } = useSave(onSaved);
  const target = (id: number) => {
    setStreamId(id);
    setMapping(mappingFor(cls, id));
  };
  const setLessons = (subjectId: number, value: string) =>
    setMapping((m) => ({ ...m, lessons: new Map(m.lessons).set(subjectId, parseInt(value, 10) || 0) }));
  return (
    <Dialog
      open
      onClose={onClose}
      width={700}
      title={`Assign Subjects to ${cls.name}`}
      footer={<SaveButton saving={saving} label="Save Mappings" onClick={() => void save(() => UpdateClassSubjects(cls.id, mappingBody(streamId, mapping)))} />}
    >
      <label>
        Target Stream
        <select value={streamId} onChange={(e) => target(Number(e.target.value))}>
          <option value={0}>All Streams (Common Subjects)</option>
          {streams.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name} Only
            </option>
          ))}
        </select>
      </label>
      <p className="hint">Select "All Streams" for mandatory subjects or a specific stream for electives.</p>
      <div className="subject-choices">
        {subjects.map((s) => {
          const selected = mapping.selected.has(s.id);
          return (
            <div key={s.id} className={`subject-choice${selected ? ' selected' : ''}`}>
              <button type="button" className="link-button" aria-pressed={selected} onClick={() => setMapping((m) => toggleSubject(m, s.id))}>
                <strong>{s.name}</strong> <span className="muted">{s.department}</span>
              </button>
              {selected && (
                <label className="lessons">
                  L/wk:
                  <input
                    type="number"
                    min={1}
                    max={15}
                    aria-label={`${s.name} lessons per week`}
                    value={mapping.lessons.get(s.id) ?? ''}
                    onChange={(e) => setLessons(s.id, e.target.value)}
                  />
                </label>
              )}
            </div>
          );
        })}
      </div>
    </Dialog>
  );
}

function ClassTeacherDialog({ cls, streams, staff, onClose, onSaved }: DialogProps & { cls: AcademicClass; streams: Stream[]; staff: StaffMember[] }) {
  const [streamId, setStreamId] = useState(0);
  const [teacherId, setTeacherId] = useState(0);
  const { saving, save } = useSave(onSaved);
  const submit = () => {
    if (!teacherId) return showAlert('Please select a teacher');
    void save(() => AssignClassTeacher(cls.id, streamId, teacherId), 'Failed to assign class teacher');
  };
  return (
    <Dialog open onClose={onClose} title={`Assign Class Teacher — ${cls.name}`} footer={<SaveButton saving={saving} label="Assign Teacher" onClick={submit} />}>
      <p>The class teacher can enter marks for all subjects in their assigned class+stream.</p>
      <label>
        Stream (optional)
        <select value={streamId} onChange={(e) => setStreamId(Number(e.target.value))}>
          <option value={0}>Class-level (no specific stream)</option>
          {streams.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
        </select>
      </label>
      <p className="hint">Leave as class-level to assign one teacher for all streams.</p>
      <label>
        Teacher *
        <select value={teacherId} onChange={(e) => setTeacherId(Number(e.target.value))}>
          <option value={0}>— Select Teacher —</option>
          {staff.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name} ({m.role})
            </option>
          ))}
        </select>
      </label>
    </Dialog>
  );
}

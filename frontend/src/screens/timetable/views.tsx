// The timetable screen's grids and the six views besides the class timetable.
// Each view loads its own data; a failure goes to the console and leaves the
// view as it was.
import { Fragment, useState, type ReactNode } from 'react';
import {
  GetClassTimetable,
  GetSchoolTimetable,
  GetTeacherTimetable,
  ListCustomTimetables,
  ListTeacherAvailability,
} from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { LoadingIndicator } from '../../components/Loading';
import { useLoad } from '../../components/useLoad';
import {
  dayColumns,
  dayKey,
  lessonsPerDay,
  parsed,
  periodOf,
  schoolKeyHeading,
  slotAt,
  slotsOf,
  subjectCaption,
  teacherCaption,
  WEEKDAYS,
  type Column,
  type Settings,
  type Slot,
} from './grid';

export interface StaffMember {
  id: number;
  name: string;
  role: string;
}

export interface SchoolClass {
  id: number;
  name: string;
  level: number;
}

/** The day's lesson numbers, 1 to n. */
const lessonNumbers = (settings: Settings | null) => Array.from({ length: lessonsPerDay(settings) }, (_, i) => i + 1);

/** Rows Mon–Fri, a column per lesson and per break; `cell` draws a lesson's <td>. */
function WeekByDay({ columns, cell }: { columns: Column[]; cell: (day: string, lesson: number) => ReactNode }) {
  const key = (c: Column) => ('lesson' in c ? `p${c.lesson}` : `b${c.after}${c.breakCaption}`);
  return (
    <div className="card table-card">
      <table className="data-table timetable-grid">
        <thead>
          <tr>
            <th>Day</th>
            {columns.map((c) => ('lesson' in c ? <th key={key(c)}>P{c.lesson}</th> : <th key={key(c)} className="timetable-break">{c.breakCaption}</th>))}
          </tr>
        </thead>
        <tbody>
          {WEEKDAYS.map((day) => (
            <tr key={day}>
              <td className="timetable-day">{day}</td>
              {columns.map((c) =>
                'lesson' in c ? (
                  <Fragment key={key(c)}>{cell(day, c.lesson)}</Fragment>
                ) : (
                  <td key={key(c)} className="timetable-break">
                    {c.breakCaption}
                  </td>
                ),
              )}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** Rows P1–Pn, a column per weekday; `cell` draws a period's <td>. */
function WeekByPeriod({ settings, className, cell }: { settings: Settings | null; className?: string; cell: (day: string, lesson: number) => ReactNode }) {
  return (
    <div className="card table-card">
      <table className={`data-table timetable-grid${className ? ` ${className}` : ''}`}>
        <thead>
          <tr>
            <th>Period</th>
            {WEEKDAYS.map((d) => (
              <th key={d}>{d}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {lessonNumbers(settings).map((lesson) => (
            <tr key={lesson}>
              <td className="timetable-day">P{lesson}</td>
              {WEEKDAYS.map((day) => (
                <Fragment key={day}>{cell(day, lesson)}</Fragment>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** Rows Mon–Fri, one column per lesson; Teacher View shows the class, the others the teacher. */
export function CommonGrid({ slots, settings, showClass }: { slots: Slot[]; settings: Settings | null; showClass?: boolean }) {
  if (slots.length === 0) return <EmptyState icon="🗓️" title="No timetable slots found." />;
  return (
    <WeekByDay
      columns={lessonNumbers(settings).map((lesson) => ({ lesson }))}
      cell={(day, lesson) => {
        const slot = slotAt(slots, day, lesson);
        if (!slot) return <td className="timetable-empty">—</td>;
        const form = Number(slot.form ?? 0);
        const beneath = showClass ? (form > 0 ? `F${form}${slot.stream ? ` ${slot.stream}` : ''}` : '') : teacherCaption(slot);
        return (
          <td>
            <div className="timetable-subject">{subjectCaption(slot)}</div>
            {beneath && <div className="timetable-sub">{beneath}</div>}
          </td>
        );
      }}
    />
  );
}

/** The grid with the day's breaks as their own columns (Class Timetable). */
export function DayGrid({ cells, settings }: { cells: (day: string, lesson: number) => string; settings: Settings | null }) {
  return <WeekByDay columns={dayColumns(settings)} cell={(day, lesson) => <td>{cells(day, lesson)}</td>} />;
}

/** The teacher chooser of Teacher View and Teacher Availability. */
function TeacherPicker({ id, staff, value, onChange, loading }: { id: string; staff: StaffMember[]; value: string; onChange: (id: string) => void; loading: boolean }) {
  return (
    <div className="card toolbar">
      <label htmlFor={id}>Select Teacher:</label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">— Select a teacher —</option>
        {staff.map((s) => (
          <option key={s.id} value={s.id}>
            {s.name}
          </option>
        ))}
      </select>
      {loading && <span className="muted">Loading…</span>}
    </div>
  );
}

export function TeacherView({ staff, settings }: { staff: StaffMember[]; settings: Settings | null }) {
  const [teacher, setTeacher] = useState('');
  const { data, loading } = useLoad(() => loadOrLog(GetTeacherTimetable(Number(teacher))), [teacher], {
    enabled: teacher !== '',
  });
  return (
    <>
      <TeacherPicker id="tt-teacher" staff={staff} value={teacher} onChange={setTeacher} loading={loading} />
      {teacher === '' ? (
        <EmptyState icon="👤" title="Select a teacher above to view their timetable." />
      ) : (
        data !== undefined && <CommonGrid slots={slotsOf(data)} settings={settings} showClass />
      )}
    </>
  );
}

export function ClassView({ classes, streams, settings }: { classes: SchoolClass[]; streams: string[]; settings: Settings | null }) {
  const [className, setClassName] = useState('');
  const [stream, setStream] = useState('');
  const { data } = useLoad(() => loadOrLog(GetClassTimetable(className, stream)), [className, stream], {
    enabled: className !== '',
  });
  return (
    <>
      <div className="card toolbar">
        <label htmlFor="tt-class">Class:</label>
        <select id="tt-class" value={className} onChange={(e) => setClassName(e.target.value)}>
          <option value="">— Select class —</option>
          {classes.map((c) => (
            <option key={c.id} value={c.name}>
              {c.name}
            </option>
          ))}
        </select>
        <label htmlFor="tt-class-stream">Stream:</label>
        <select id="tt-class-stream" value={stream} onChange={(e) => setStream(e.target.value)}>
          <option value="">All Streams</option>
          {streams.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
      </div>
      {className === '' ? (
        <EmptyState icon="🏫" title="Select a class above to view its timetable." />
      ) : (
        data !== undefined && <CommonGrid slots={slotsOf(data)} settings={settings} />
      )}
    </>
  );
}

interface SchoolReply {
  class_keys?: string[];
  grouped?: Record<string, Slot[]>;
  slots?: Slot[];
}

/** School View and Block Timetable share one request; `asked` keeps the view empty until the button. */
function useSchoolTimetable() {
  const [asked, setAsked] = useState(0);
  const loaded = useLoad(() => loadOrLog(GetSchoolTimetable()), [asked], { enabled: asked > 0 });
  return { ...loaded, asked: asked > 0, ask: () => setAsked((n) => n + 1), reply: parsed<SchoolReply | null>(loaded.data) };
}

function LoadButton({ caption, busy, onClick }: { caption: string; busy: boolean; onClick: () => void }) {
  return (
    <div className="card toolbar">
      <button type="button" className="btn btn-primary" onClick={onClick} disabled={busy}>
        {busy ? '⏳ Loading…' : caption}
      </button>
    </div>
  );
}

export function SchoolView({ settings }: { settings: Settings | null }) {
  const { loading, asked, ask, reply } = useSchoolTimetable();
  return (
    <>
      <LoadButton caption="🔄 Load School Timetable" busy={loading && asked} onClick={ask} />
      {!reply ? (
        <EmptyState icon="🏢" title='Click "Load School Timetable" to view all classes.' />
      ) : (
        (reply.class_keys ?? []).map((key) => (
          <div key={key} className="timetable-section">
            <h3 className="section-heading">{schoolKeyHeading(key)}</h3>
            <CommonGrid slots={slotsOf({ slots: reply.grouped?.[key] ?? [] })} settings={settings} />
          </div>
        ))
      )}
    </>
  );
}

export function BlockView({ settings }: { settings: Settings | null }) {
  const { loading, asked, ask, reply } = useSchoolTimetable();
  const slots = reply ? slotsOf(reply).filter((s) => WEEKDAYS.includes(dayKey(s.day) as never) && periodOf(s) > 0) : [];
  return (
    <>
      <LoadButton caption="🔄 Load Block Timetable" busy={loading && asked} onClick={ask} />
      {!reply ? (
        <EmptyState icon="🧩" title='Click "Load Block Timetable" to view timetable blocks across all classes.' />
      ) : slots.length === 0 ? (
        <EmptyState icon="🧩" title="No block timetable slots found." />
      ) : (
        <WeekByPeriod
          settings={settings}
          className="block-grid"
          cell={(day, lesson) => {
            const here = slots.filter((s) => dayKey(s.day) === day && periodOf(s) === lesson);
            if (here.length === 0) return <td className="timetable-empty">—</td>;
            return (
              <td>
                {here.map((s, i) => {
                  const form = Number(s.form ?? 0);
                  return (
                    <div key={s.id ?? i} className="block-card">
                      <div className="timetable-subject">{subjectCaption(s)}</div>
                      {teacherCaption(s) && <div className="timetable-sub">{teacherCaption(s)}</div>}
                      <div className="timetable-sub">
                        {form > 0 ? `Form ${form}` : 'Form —'}
                        {s.stream ? ` • ${s.stream}` : ''}
                      </div>
                    </div>
                  );
                })}
              </td>
            );
          }}
        />
      )}
    </>
  );
}

interface AvailabilityEntry {
  day_of_week?: string;
  period?: number;
  is_available?: boolean;
  reason?: string;
}

function availabilityList(reply: unknown): AvailabilityEntry[] {
  const value = parsed<unknown>(reply);
  if (value && typeof value === 'object' && !Array.isArray(value) && Array.isArray((value as { data?: unknown }).data))
    return (value as { data: AvailabilityEntry[] }).data;
  return Array.isArray(value) ? (value as AvailabilityEntry[]) : [];
}

export function isTeachingRole(role: string | undefined): boolean {
  const r = (role ?? '').toLowerCase();
  return r === 'teacher' || r === 'hod';
}

export function AvailabilityView({ staff, settings }: { staff: StaffMember[]; settings: Settings | null }) {
  const [teacher, setTeacher] = useState('');
  const { data, loading } = useLoad(() => loadOrLog(ListTeacherAvailability(Number(teacher))), [teacher], {
    enabled: teacher !== '',
  });
  const entries = teacher === '' ? [] : availabilityList(data);
  const entryAt = (day: string, lesson: number) => {
    let found: AvailabilityEntry | undefined;
    for (const e of entries) if (e.day_of_week === day && e.period === lesson) found = e;
    return found;
  };
  return (
    <>
      <TeacherPicker id="tt-availability" staff={staff.filter((s) => isTeachingRole(s.role))} value={teacher} onChange={setTeacher} loading={loading} />
      <div className="availability-legend">
        <span>🟢 Available</span>
        <span>🔴 Unavailable (blocked from scheduling)</span>
        <em>Read-only — manage availability from the web portal</em>
      </div>
      {teacher === '' ? (
        <EmptyState icon="👤" title="Select a teacher above to view their availability schedule." />
      ) : (
        <WeekByPeriod
          settings={settings}
          cell={(day, lesson) => {
            const entry = entryAt(day, lesson);
            return entry?.is_available === false ? (
              <td className="availability-blocked" title={entry.reason ? `Reason: ${entry.reason}` : undefined}>
                ✗
              </td>
            ) : (
              <td className="availability-open">✓</td>
            );
          }}
        />
      )}
    </>
  );
}

interface CustomSlot {
  id?: number;
  period?: number;
  is_break?: boolean;
  start_time?: string;
  end_time?: string;
  subject_code?: string;
  subject_name?: string;
  subject_id?: number;
  teacher_name?: string;
  form?: number;
  stream?: string;
}

interface CustomTimetable {
  id: number;
  name: string;
  day_name?: string;
  description?: string;
  is_active?: boolean;
  slots?: CustomSlot[];
}

export function CustomView() {
  const { data, loading, reload } = useLoad(() => loadOrLog(ListCustomTimetables()), []);
  const [chosen, setChosen] = useState<number | null>(null);
  const value = parsed<unknown>(data);
  const list: CustomTimetable[] = Array.isArray(value) ? (value as CustomTimetable[]) : [];
  const current = list.find((t) => t.id === chosen);
  return (
    <>
      <div className="section-title-row">
        <div>
          <h3>Custom Timetables</h3>
          <p className="muted">Special-day timetables synced from the backend (read-only).</p>
        </div>
        <button type="button" className="btn" onClick={() => void reload()} disabled={loading}>
          {loading ? '⏳ Loading…' : '🔄 Refresh'}
        </button>
      </div>
      {loading ? (
        <LoadingIndicator />
      ) : list.length === 0 ? (
        <EmptyState icon="📆" title="No custom timetables found. Sync from the backend to populate." />
      ) : (
        <>
          <div className="card toolbar">
            <label htmlFor="tt-custom">Select Timetable:</label>
            <select id="tt-custom" value={chosen ?? ''} onChange={(e) => setChosen(e.target.value ? Number(e.target.value) : null)}>
              <option value="">— Select a custom timetable —</option>
              {list.map((t) => (
                <option key={t.id} value={t.id}>
                  {`${t.name} (${t.day_name || 'Special Day'})${t.is_active ? '' : ' [Inactive]'}`}
                </option>
              ))}
            </select>
          </div>
          <div className="custom-cards">
            {list.map((t) => (
              <button
                type="button"
                key={t.id}
                className={`card custom-card${t.id === chosen ? ' chosen' : ''}`}
                style={{ opacity: t.is_active ? 1 : 0.6 }}
                onClick={() => setChosen(t.id)}
              >
                <strong>{t.name}</strong>
                <span className="muted">{t.day_name || '—'}</span>
                <span className={`badge ${t.is_active ? 'badge-success' : 'badge-secondary'}`}>{t.is_active ? 'Active' : 'Inactive'}</span>
                {t.description && <span className="muted">{t.description}</span>}
                <span>📋 {(t.slots ?? []).length} slot(s)</span>
              </button>
            ))}
          </div>
          {current && <CustomTable timetable={current} />}
        </>
      )}
    </>
  );
}

function CustomTable({ timetable }: { timetable: CustomTimetable }) {
  const slots = [...(timetable.slots ?? [])].sort((a, b) => (a.period ?? 0) - (b.period ?? 0));
  return (
    <div className="card timetable-section">
      <h3>
        📆 {timetable.name} <span className="muted">{timetable.day_name}</span> <span className="muted">{slots.length} slot(s)</span>
      </h3>
      {slots.length === 0 ? (
        <EmptyState icon="📋" title="No slots in this custom timetable." />
      ) : (
        <table className="data-table">
          <thead>
            <tr>
              <th>Period</th>
              <th>Time</th>
              <th>Subject</th>
              <th>Teacher</th>
              <th>Form</th>
              <th>Stream</th>
            </tr>
          </thead>
          <tbody>
            {slots.map((s, i) => (
              <tr key={s.id ?? i}>
                <td>{s.is_break ? 'Break' : `P${s.period ?? ''}`}</td>
                <td>
                  {s.start_time || '—'}
                  {s.end_time ? ` – ${s.end_time}` : ''}
                </td>
                <td>{s.subject_code || s.subject_name || (s.subject_id ? `Subj #${s.subject_id}` : '—')}</td>
                <td>{s.teacher_name || '—'}</td>
                <td>{(s.form ?? 0) > 0 ? `F${s.form}` : '—'}</td>
                <td>{s.stream || '—'}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

/** This screen shows no alerts: a failed load is written to the console and the view stays as it was. */
export async function loadOrLog<T>(request: Promise<T>): Promise<T> {
  try {
    return await request;
  } catch (reason) {
    console.error('FetchData Error:', reason);
    throw reason;
  }
}

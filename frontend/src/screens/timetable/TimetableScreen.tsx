// The timetable the server generates, in seven views. While open it listens
// to the server's events (through the service) and reloads when a generation
// it saw start has finished.
import { useCallback, useRef, useState, type ReactNode } from 'react';
import {
  DownloadPDF,
  GenerateTimetable,
  GetTimetable,
  GetTimetableConfig,
  GetTimetableStatus,
  ListClasses,
  ListStreams,
  ListTeachers,
  errorText,
  type ServerEvent,
} from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useServerEvents } from '../../components/useServerEvents';
import { useSession } from '../../session/SessionContext';
import {
  asTimetable,
  classStreamSlots,
  classSubjectCaption,
  dayKey,
  parsed,
  periodOf,
  type Settings,
  type Slot,
  type TimetableData,
} from './grid';
import {
  AvailabilityView,
  BlockView,
  ClassView,
  CustomView,
  DayGrid,
  SchoolView,
  TeacherView,
  type SchoolClass,
  type StaffMember,
} from './views';
import './timetable.css';

const VIEWS = [
  ['timetable', '🗓️ Class Timetable'],
  ['teacher-view', '👤 Teacher View'],
  ['class-view', '🏫 Class View'],
  ['school-view', '🏢 School View'],
  ['block-view', '🧩 Block Timetable'],
  ['availability', '📅 Teacher Availability'],
  ['custom-timetables', '📆 Custom Timetables'],
] as const;
type View = (typeof VIEWS)[number][0];

interface Loaded {
  timetable: TimetableData;
  settings: Settings;
  classes: SchoolClass[];
  streams: { id: number; name: string }[];
  staff: StaffMember[];
  status: GenerationStatus;
}

export interface GenerationStatus {
  status?: string;
  progress?: number;
  placed?: number;
  total?: number;
  unplaced?: { class?: string; stream?: string; subject?: string; teacher?: string; lessons_missing?: number; reason?: string }[];
}

async function loadTimetable(): Promise<Loaded> {
  try {
    const [timetable, settings, classes, streams] = await Promise.all([
      GetTimetable(),
      GetTimetableConfig(),
      ListClasses(),
      ListStreams(),
    ]);
    let status: GenerationStatus = { status: 'idle' };
    try {
      status = parsed<GenerationStatus | null>(await GetTimetableStatus()) ?? { status: 'idle' };
    } catch (reason) {
      console.error('Timetable status unavailable:', reason);
    }
    const data = asTimetable(timetable);
    let staff: StaffMember[] = [];
    try {
      staff = (await ListTeachers()).map((t) => ({ id: t.staff.id, name: t.staff.name, role: t.staff.role }));
    } catch (reason) {
      console.error('Could not load staff list for timetable (permission denied?):', reason);
    }
    return {
      timetable: data,
      settings: (settings ?? {}) as Settings,
      classes,
      streams: data.streams.length > 0 ? data.streams : streams,
      staff,
      status,
    };
  } catch (reason) {
    console.error('FetchData Error:', reason);
    throw reason;
  }
}

/** The "timetable_status" events of a batch, oldest first. */
export function statusesIn(events: ServerEvent[]): GenerationStatus[] {
  return events
    .filter((e) => e.type === 'timetable_status' && e.data && typeof e.data === 'object' && 'status' in e.data)
    .map((e) => e.data as GenerationStatus);
}

export function TimetableScreen() {
  const { hasPermission } = useSession();
  const [view, setView] = useState<View>('timetable');
  const [classId, setClassId] = useState('');
  const [streamName, setStreamName] = useState('');
  const [live, setLive] = useState<GenerationStatus | null>(null);
  const [note, setNote] = useState('');
  const generating = useRef(false);

  const { data, loading, reload } = useLoad(async () => {
    const loaded = await loadTimetable();
    if (loaded.status.status === 'generating') generating.current = true;
    // The first class and stream are chosen once.
    setClassId((c) => c || (loaded.classes[0] ? String(loaded.classes[0].id) : ''));
    setStreamName((s) => s || loaded.streams[0]?.name || '');
    return loaded;
  }, []);

  // Every status of a batch counts in order: a poll can bring "generating"
  // and "completed" together, and the finished run must still reload.
  const onEvents = useCallback(
    (events: ServerEvent[]) => {
      let finished = false;
      for (const status of statusesIn(events)) {
        setLive(status);
        if (status.status === 'generating') {
          generating.current = true;
        } else if ((status.status === 'completed' || status.status === 'failed') && generating.current) {
          generating.current = false;
          finished = true;
        }
      }
      if (finished) void reload();
    },
    [reload],
  );
  const wsState = useServerEvents(onEvents);

  const chosenClass = data?.classes.find((c) => String(c.id) === classId);
  const level = chosenClass?.level ?? 0;

  const print = async () => {
    setNote('');
    const path = `/edu/api/v1/timetable/print?form=${encodeURIComponent(String(level))}&stream=${encodeURIComponent(streamName)}`;
    try {
      const saved = await DownloadPDF(path, null, `timetable-form-${level}${streamName ? `-${streamName}` : ''}.pdf`);
      if (saved) setNote(`Saved to ${saved}`);
    } catch (reason) {
      console.error('Print failed:', reason);
      setNote(errorText(reason) || 'The timetable could not be printed');
    }
  };

  const generate = async () => {
    setNote('');
    try {
      await GenerateTimetable();
      generating.current = true;
      setLive({ status: 'generating', progress: 0 });
    } catch (reason) {
      console.error('Generate failed:', reason);
      setNote(errorText(reason) || 'The timetable could not be generated');
    }
  };

  const frame = (content: ReactNode) => (
    <PageFrame
      title="Timetable"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Timetable' }]}
      actions={
        <>
          {hasPermission('timetable', 'edit') && (
            <button type="button" className="btn" onClick={() => void generate()} disabled={live?.status === 'generating'}>
              ⚙️ Generate
            </button>
          )}
          <button type="button" className="btn btn-primary" onClick={() => void print()}>
            🖨️ Print
          </button>
        </>
      }
    >
      {content}
    </PageFrame>
  );

  if (loading && !data) return frame(<LoadingIndicator />);
  const loaded = data ?? null;
  const settings = loaded?.settings ?? null;
  const streams = (loaded?.streams ?? []).map((s) => s.name);

  return frame(
    <>
      <div className="button-row timetable-views">
        {VIEWS.map(([key, label]) => (
          <button key={key} type="button" className={`btn${view === key ? ' btn-primary' : ''}`} onClick={() => setView(key)}>
            {label}
          </button>
        ))}
      </div>
      {live && <GenerationLine status={live} />}
      {note && <p className="muted timetable-note">{note}</p>}
      {view === 'timetable' && (
        <>
          <div className="card toolbar">
            <select aria-label="Class" value={classId} onChange={(e) => setClassId(e.target.value)}>
              <option value="">Select Class...</option>
              {(loaded?.classes ?? []).map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </select>
            <select aria-label="Stream" value={streamName} onChange={(e) => setStreamName(e.target.value)}>
              <option value="">Select Stream...</option>
              {streams.map((s) => (
                <option key={s} value={s}>
                  {s}
                </option>
              ))}
            </select>
            <span className={`badge ${wsState === 'connected' ? 'badge-success' : 'badge-secondary'}`}>WS: {wsState}</span>
          </div>
          {!loaded || loaded.timetable.slots.length === 0 ? (
            <div className="card">
              <EmptyState
                icon="🗓️"
                title="No Timetable Generated"
                message="Configure settings and click generate to create a new timetable."
              />
            </div>
          ) : (
            <ClassTimetable timetable={loaded.timetable} settings={settings} level={level} streamName={streamName} />
          )}
        </>
      )}
      {view === 'teacher-view' && <TeacherView staff={loaded?.staff ?? []} settings={settings} />}
      {view === 'class-view' && <ClassView classes={loaded?.classes ?? []} streams={streams} settings={settings} />}
      {view === 'school-view' && <SchoolView settings={settings} />}
      {view === 'block-view' && <BlockView settings={settings} />}
      {view === 'availability' && <AvailabilityView staff={loaded?.staff ?? []} settings={settings} />}
      {view === 'custom-timetables' && <CustomView />}
    </>,
  );
}

function ClassTimetable({ timetable, settings, level, streamName }: { timetable: TimetableData; settings: Settings | null; level: number; streamName: string }) {
  const slots = streamName ? classStreamSlots(timetable, level, streamName) : [];
  // A lesson's column is its period less one; a period of 0 or less is used unchanged.
  const at = (day: string, lesson: number): Slot | undefined => {
    let found: Slot | undefined;
    for (const s of slots) {
      const p = periodOf(s);
      if (dayKey(s.day) === day && (p > 0 ? p - 1 : p) === lesson - 1) found = s;
    }
    return found;
  };
  return (
    <DayGrid
      settings={settings}
      cells={(day, lesson) => {
        const slot = at(day, lesson);
        return slot ? classSubjectCaption(slot, timetable.subjects) : '—';
      }}
    />
  );
}

function GenerationLine({ status }: { status: GenerationStatus }) {
  const unplaced = status.unplaced ?? [];
  return (
    <div className="card timetable-status">
      <strong>Generation: {status.status}</strong>
      {status.status === 'generating' && (
        <span className="muted">
          {' '}
          {status.placed ?? 0} of {status.total ?? '…'} lessons placed ({status.progress ?? 0}%)
        </span>
      )}
      {status.status === 'completed' && unplaced.length === 0 && <span className="muted"> every lesson placed</span>}
      {unplaced.length > 0 && (
        <ul className="timetable-unplaced">
          {unplaced.map((u, i) => (
            <li key={i}>
              {u.class} {u.stream} {u.subject}
              {u.teacher ? ` (${u.teacher})` : ''}: {u.lessons_missing} lesson(s) not placed — {u.reason}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

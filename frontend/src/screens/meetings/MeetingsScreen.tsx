import { useState } from 'react';
import { CreateMeeting, ListMeetings, RecordMeetingMinutes, UpdateMeetingStatus, type Meeting } from '../../bridge';
import { Badge, type BadgeTone } from '../../components/Badge';
import { localDate } from '../../components/dates';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import './meetings.css';

const TYPES = [
  { value: 'staff', filter: 'Staff', dialog: 'Staff Meeting' },
  { value: 'board', filter: 'Board', dialog: 'Board of Governors' },
  { value: 'parent', filter: 'Parent', dialog: 'Parent Meeting' },
  { value: 'department', filter: 'Department', dialog: 'Department Meeting' },
];
const STATUSES = ['scheduled', 'held', 'cancelled'];
const capital = (s: string) => (s ? s[0].toUpperCase() + s.slice(1) : s);

/** A new meeting's body; the date is today on the user's own calendar. */
const emptyBody = () => ({
  title: '', meeting_type: 'staff', date: localDate(), start_time: '', end_time: '', venue: '', chair: '', agenda: '',
});

function typeBadge(type: string) {
  const label = type === 'department' ? 'Dept' : capital(type);
  if (type === 'board') return <span className="badge" style={{ color: '#fff', background: '#7c3aed' }}>{label}</span>;
  const tone: BadgeTone = type === 'staff' ? 'success' : 'info';
  return <Badge tone={tone}>{label}</Badge>;
}

export function MeetingsScreen() {
  const { hasPermission } = useSession();
  const canCreate = hasPermission('meetings', 'create');
  const [type, setType] = useState('');
  const [status, setStatus] = useState('');
  const { data, loading, error, reload } = useLoad(() => ListMeetings(type, status), [type, status]);
  const [hideError, setHideError] = useState<string | null>(null);
  const meetings = data?.meetings ?? [];
  const [scheduling, setScheduling] = useState(false);
  const [minutesOf, setMinutesOf] = useState<Meeting | null>(null);

  const cancel = async (m: Meeting) => {
    if (!askConfirm('Cancel this meeting?')) return;
    try {
      await UpdateMeetingStatus(m.id, 'cancelled');
      await reload();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to cancel meeting'));
    }
  };

  return (
    <PageFrame
      title="Meetings & Minutes"
      actions={
        canCreate && (
          <button type="button" className="btn btn-primary" onClick={() => setScheduling(true)}>
            + Schedule Meeting
          </button>
        )
      }
    >
      <div className="toolbar">
        <select aria-label="Meeting type" value={type} onChange={(e) => setType(e.target.value)}>
          <option value="">All Types</option>
          {TYPES.map((t) => (
            <option key={t.value} value={t.value}>
              {t.filter}
            </option>
          ))}
        </select>
        <select aria-label="Meeting status" value={status} onChange={(e) => setStatus(e.target.value)}>
          <option value="">All Statuses</option>
          {STATUSES.map((s) => (
            <option key={s} value={s}>
              {capital(s)}
            </option>
          ))}
        </select>
      </div>
      {error !== null && hideError !== error && (
        <div className="error-line" role="alert">
          <span>{errorMessage(error, 'Failed to load meetings')}</span>
          <button type="button" className="btn btn-secondary btn-sm" aria-label="Dismiss" onClick={() => setHideError(error)}>
            ✕
          </button>
        </div>
      )}
      {loading ? (
        <LoadingIndicator />
      ) : meetings.length === 0 ? (
        <EmptyState
          icon="📅"
          title="No meetings found"
          message={canCreate ? 'Use Schedule Meeting to add the first one.' : 'No meetings match your filters.'}
        />
      ) : (
        <div className="meeting-list">
          {meetings.map((m) => (
            <div key={m.id} className="card meeting-card" data-meeting={m.id}>
              <div className="meeting-head">
                <strong>{m.title}</strong>
                {typeBadge(m.meeting_type)}
                <Badge tone={m.status === 'held' ? 'success' : m.status === 'cancelled' ? 'danger' : 'warning'}>{capital(m.status)}</Badge>
              </div>
              <div className="meeting-facts muted">
                <span>📅 {m.date}</span>
                {m.start_time && <span>🕐 {m.start_time}{m.end_time && ` – ${m.end_time}`}</span>}
                {m.venue && <span>📍 {m.venue}</span>}
                {m.chair && <span>👤 {m.chair}</span>}
              </div>
              {m.agenda && <Section title="AGENDA" text={m.agenda} />}
              {m.status === 'held' && m.minutes && <Section title="MINUTES" text={m.minutes} />}
              {m.status === 'held' && m.action_points && <Section title="ACTION POINTS" text={m.action_points} success />}
              {m.attendees && <p className="muted">👥 {m.attendees}</p>}
              {canCreate && (
                <div className="row-actions">
                  {m.status !== 'held' && (
                    <button type="button" className="btn btn-secondary btn-sm" onClick={() => setMinutesOf(m)}>
                      📝 Record Minutes
                    </button>
                  )}
                  {m.status === 'scheduled' && (
                    <button type="button" className="btn btn-secondary btn-sm" onClick={() => void cancel(m)}>
                      Cancel
                    </button>
                  )}
                </div>
              )}
            </div>
          ))}
        </div>
      )}
      {scheduling && (
        <ScheduleDialog
          onClose={() => setScheduling(false)}
          onSaved={() => {
            setScheduling(false);
            void reload();
          }}
        />
      )}
      {minutesOf && (
        <MinutesDialog
          meeting={minutesOf}
          onClose={() => setMinutesOf(null)}
          onSaved={() => {
            setMinutesOf(null);
            void reload();
          }}
        />
      )}
    </PageFrame>
  );
}

function Section({ title, text, success }: { title: string; text: string; success?: boolean }) {
  return (
    <div className="meeting-section">
      <small className="muted">{title}</small>
      <p style={{ whiteSpace: 'pre-wrap', color: success ? 'var(--success)' : undefined }}>{text}</p>
    </div>
  );
}

function ScheduleDialog({ onClose, onSaved }: { onClose: () => void; onSaved: () => void }) {
  const [body, setBody] = useState(emptyBody);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState('');
  const field = (key: keyof ReturnType<typeof emptyBody>) => ({
    value: body[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement>) => setBody({ ...body, [key]: e.target.value }),
  });
  const save = async () => {
    setSaving(true);
    setFailure('');
    try {
      await CreateMeeting(body);
      setBody(emptyBody());
      onSaved();
    } catch (err) {
      setFailure(errorMessage(err, 'Failed to schedule meeting'));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title="Schedule Meeting"
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving ? 'Scheduling...' : 'Schedule'}
          </button>
        </>
      }
    >
      {failure && <p className="error-text">{failure}</p>}
      <label>
        Meeting Title *
        <input placeholder="e.g. Staff Meeting — Term 2 Week 4" {...field('title')} />
      </label>
      <label>
        Type
        <select {...field('meeting_type')}>
          {TYPES.map((t) => (
            <option key={t.value} value={t.value}>
              {t.dialog}
            </option>
          ))}
        </select>
      </label>
      <label>
        Date
        <input type="date" {...field('date')} />
      </label>
      <div className="form-grid two">
        <label>
          Start Time
          <input type="time" {...field('start_time')} />
        </label>
        <label>
          End Time
          <input type="time" {...field('end_time')} />
        </label>
      </div>
      <label>
        Venue
        <input placeholder="e.g. Staff Room" {...field('venue')} />
      </label>
      <label>
        Chairperson
        <input placeholder="Name of chairperson" {...field('chair')} />
      </label>
      <label>
        Agenda
        <textarea rows={4} placeholder="List agenda items, one per line..." {...field('agenda')} />
      </label>
    </Dialog>
  );
}

function MinutesDialog({ meeting, onClose, onSaved }: { meeting: Meeting; onClose: () => void; onSaved: () => void }) {
  const [attendees, setAttendees] = useState(meeting.attendees);
  const [minutes, setMinutes] = useState(meeting.minutes);
  const [actions, setActions] = useState(meeting.action_points);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState('');
  const save = async () => {
    setSaving(true);
    setFailure('');
    try {
      await RecordMeetingMinutes(meeting.id, attendees, minutes, actions);
      onSaved();
    } catch (err) {
      setFailure(errorMessage(err, 'Failed to save minutes'));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title={`Record Minutes — ${meeting.title}`}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving...' : 'Save Minutes'}
          </button>
        </>
      }
    >
      {failure && <p className="error-text">{failure}</p>}
      <label>
        Attendees (names, comma-separated)
        <input placeholder="Jane Wanjiru, Peter Otieno, ..." value={attendees} onChange={(e) => setAttendees(e.target.value)} />
      </label>
      <label>
        Minutes
        <textarea rows={5} placeholder="Summarise the proceedings..." value={minutes} onChange={(e) => setMinutes(e.target.value)} />
      </label>
      <label>
        Action Points
        <textarea rows={4} placeholder="List decisions and follow-up actions..." value={actions} onChange={(e) => setActions(e.target.value)} />
      </label>
    </Dialog>
  );
}

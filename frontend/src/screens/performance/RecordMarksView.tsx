import { useState } from 'react';
import { CheckMarksPermission, GetClassPerformance, SaveMarks } from '../../bridge';
import { Badge } from '../../components/Badge';
import { EmptyState } from '../../components/EmptyState';
import { errorText } from '../../bridge';
import { showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { useSession } from '../../session/SessionContext';
import { currentYear, displayName, EXAM_TYPES, fromReply, gradeOf, scoreTone, TERMS } from './grading';
import type { PerformanceData } from './PerformanceScreen';

export interface EntryStudent {
  id: number;
  remote_id?: number;
  admission_number?: string;
  name: string;
  stream?: string;
}
interface EntryResult {
  student_id: number;
  marks: number | null;
}

/** A student's key in the marks map: its server id, or "local-" and its own id. */
export function studentKey(s: EntryStudent): string {
  return s.remote_id ? String(s.remote_id) : `local-${s.id}`;
}

/** The loaded marks by student key: a result belongs to the student whose server id it names. */
export function marksMap(students: EntryStudent[], results: EntryResult[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const r of results) {
    const s = students.find((st) => (st.remote_id !== undefined && st.remote_id > 0 ? st.remote_id === r.student_id : st.remote_id === 0 && st.id === r.student_id));
    if (s) map[studentKey(s)] = r.marks === null || r.marks === undefined ? '' : String(r.marks);
  }
  return map;
}

/** One mark entry per entry of the map, loaded and typed alike. */
export function entriesOf(map: Record<string, string>, students: EntryStudent[], subjectId: string, term: string, examType: string) {
  return Object.entries(map).map(([key, text]) => {
    const bare = key.replace(/^local-/, '');
    const s = students.find((st) => String(st.id) === bare || String(st.remote_id) === bare);
    return {
      student_id: s ? s.remote_id || s.id : parseInt(bare, 10),
      subject_id: parseInt(subjectId, 10),
      term: parseInt(term, 10),
      year: currentYear(),
      exam_type: examType,
      marks: text === '' ? null : Number(text),
    };
  });
}

interface RecordMarksProps {
  data: PerformanceData;
  term: string;
  examType: string;
  onTerm: (term: string) => void;
  onExamType: (examType: string) => void;
}

export function RecordMarksView({ data, term, examType, onTerm, onExamType }: RecordMarksProps) {
  const { user } = useSession();
  const [className, setClassName] = useState('');
  const [stream, setStream] = useState('All Streams');
  const [subject, setSubject] = useState('');
  const [students, setStudents] = useState<EntryStudent[]>([]);
  const [marks, setMarks] = useState<Record<string, string>>({});
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);

  const load = async () => {
    setLoading(true);
    try {
      const reply = fromReply<{ students?: EntryStudent[]; results?: EntryResult[] }>(
        await GetClassPerformance(className, stream, subject, term, examType),
      );
      const loaded = reply?.students ?? [];
      setStudents(loaded);
      setMarks(marksMap(loaded, reply?.results ?? []));
    } catch (err) {
      console.error('Failed to load class performance:', err);
    } finally {
      setLoading(false);
    }
  };

  const save = async () => {
    if (user && subject) {
      const classId = data.classes.find((c) => c.name === className)?.id ?? 0;
      const streamId = data.streams.find((s) => s.name === stream)?.id ?? 0;
      let allowed = false;
      try {
        allowed = await CheckMarksPermission(user.id, user.role, classId, streamId, parseInt(subject, 10));
      } catch {
        allowed = false;
      }
      if (!allowed) {
        showAlert('You are not authorised to enter marks for this subject and class.');
        return;
      }
    }
    setSaving(true);
    try {
      await SaveMarks(entriesOf(marks, students, subject, term, examType));
      showAlert('✓ Marks saved successfully');
    } catch (err) {
      showAlert(`Error saving marks: ${errorText(err)}`);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="card table-card">
      <div className="section-title-row">
        <div className="button-row">
          <select aria-label="Class" value={className} onChange={(e) => setClassName(e.target.value)}>
            <option value="">Select Class</option>
            {data.classes.map((c) => (
              <option key={c.id} value={c.name}>
                {displayName(c.name)}
              </option>
            ))}
          </select>
          <select aria-label="Stream" value={stream} onChange={(e) => setStream(e.target.value)}>
            <option value="All Streams">All Streams</option>
            {data.streams.map((s) => (
              <option key={s.id} value={s.name}>
                {s.name}
              </option>
            ))}
          </select>
          <select aria-label="Subject" value={subject} onChange={(e) => setSubject(e.target.value)}>
            <option value="">Select Subject</option>
            {data.markable.map((s) => (
              <option key={s.id ?? s.ID} value={String(s.id ?? s.ID)}>
                {s.name ?? s.Name}
              </option>
            ))}
          </select>
          <select aria-label="Term" value={term} onChange={(e) => onTerm(e.target.value)}>
            {TERMS.map(([value, caption]) => (
              <option key={value} value={value}>
                {caption}
              </option>
            ))}
          </select>
          <select aria-label="Exam type" value={examType} onChange={(e) => onExamType(e.target.value)}>
            {EXAM_TYPES.map(([value, caption]) => (
              <option key={value} value={value}>
                {caption}
              </option>
            ))}
          </select>
          <button type="button" className="btn btn-secondary btn-sm" disabled={!className || !subject} onClick={() => void load()}>
            Load
          </button>
        </div>
        {students.length > 0 && (
          <button type="button" className="btn btn-primary btn-sm" disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving...' : 'Save Marks'}
          </button>
        )}
      </div>
      {loading ? (
        <LoadingIndicator />
      ) : students.length === 0 ? (
        <EmptyState icon="📝" title="Select parameters" message="Select class and subject to begin mark entry" />
      ) : (
        <table className="data-table">
          <thead>
            <tr>
              <th>Adm No</th>
              <th>Student Name</th>
              <th>Stream</th>
              <th>Marks (0-100)</th>
              <th>Grade</th>
            </tr>
          </thead>
          <tbody>
            {students.map((s) => {
              const key = studentKey(s);
              const value = marks[key] ?? '';
              const grade = gradeOf(value);
              return (
                <tr key={key}>
                  <td>{s.admission_number}</td>
                  <td>
                    <strong>{s.name}</strong>
                  </td>
                  <td>{s.stream}</td>
                  <td>
                    <input
                      type="number"
                      min={-1}
                      max={100}
                      aria-label={`Marks for ${s.name}`}
                      value={value}
                      onChange={(e) => setMarks((m) => ({ ...m, [key]: e.target.value }))}
                    />
                  </td>
                  <td>
                    <Badge tone={scoreTone(value === '' ? 0 : Number(value))}>{grade}</Badge>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );
}

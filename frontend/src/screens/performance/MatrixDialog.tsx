import { useState } from 'react';
import { GetClassMatrix, SaveMarks } from '../../bridge';
import { Badge } from '../../components/Badge';
import { Dialog } from '../../components/Dialog';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { useLoad } from '../../components/useLoad';
import { currentYear, fromReply, oneDecimal, scoreTone } from './grading';

interface MatrixStudent {
  id?: number;
  ID?: number;
  name: string;
  marks?: Record<string, number | null>;
  mean?: number;
  grade?: string;
}
interface MatrixSubject {
  id?: number;
  ID?: number;
  name: string;
  code?: string;
}
interface Matrix {
  students: MatrixStudent[];
  subjects: MatrixSubject[];
}

const idOf = (record: { id?: number; ID?: number }) => record.id ?? record.ID ?? 0;

/** The saved list: every student and every subject in that student's marks, loaded values included. */
export function matrixEntries(edits: Record<string, Record<string, number>>, term: string, examType: string) {
  return Object.entries(edits).flatMap(([student, marks]) =>
    Object.entries(marks).map(([subject, value]) => ({
      student_id: Number(student),
      subject_id: Number(subject),
      term: parseInt(term, 10),
      year: currentYear(),
      exam_type: examType,
      marks: Number.isNaN(value) ? null : value,
    })),
  );
}

interface MatrixDialogProps {
  className: string;
  stream: string;
  term: string;
  examType: string;
  onClose: () => void;
}

export function MatrixDialog({ className, stream, term, examType, onClose }: MatrixDialogProps) {
  const [edits, setEdits] = useState<Record<string, Record<string, number>>>({});
  const [saving, setSaving] = useState(false);
  const streamName = stream === 'All Streams' ? '' : stream;
  const matrix = useLoad(async () => {
    try {
      const reply = fromReply<Matrix>(await GetClassMatrix(className, streamName, parseInt(term, 10) || 0, examType));
      const students = reply?.students ?? [];
      setEdits(Object.fromEntries(students.map((s) => [String(idOf(s)), { ...(s.marks ?? {}) } as Record<string, number>])));
      return { students, subjects: reply?.subjects ?? [] };
    } catch (err) {
      console.error('Failed to load the marks matrix:', err);
      return { students: [], subjects: [] };
    }
  }, [className, streamName, term, examType]);
  const { students, subjects } = matrix.data ?? { students: [], subjects: [] };

  const setMark = (student: number, subject: number, text: string) =>
    setEdits((all) => ({ ...all, [student]: { ...all[student], [subject]: text === '' ? NaN : Number(text) } }));

  const save = async () => {
    setSaving(true);
    try {
      await SaveMarks(matrixEntries(edits, term, examType));
      showAlert('Matrix saved successfully');
      await matrix.reload();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to save matrix'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      open
      width="98%"
      onClose={onClose}
      title={`${className} ${streamName} — Student Marks Matrix`}
      footer={
        <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
          {saving ? 'Saving...' : 'Save Matrix Changes'}
        </button>
      }
    >
      {matrix.loading && students.length === 0 ? (
        <LoadingIndicator />
      ) : (
        <div className="matrix-scroll">
          <table className="data-table">
            <thead>
              <tr>
                <th className="sticky-col">Student Name</th>
                {subjects.map((s) => (
                  <th key={idOf(s)} title={s.name}>
                    {s.code || s.name.slice(0, 3)}
                  </th>
                ))}
                <th>Mean</th>
                <th>Grade</th>
              </tr>
            </thead>
            <tbody>
              {students.length === 0 ? (
                <tr>
                  <td colSpan={subjects.length + 3} className="muted">
                    No students found in this class level.
                  </td>
                </tr>
              ) : (
                students.map((st) => {
                  const id = idOf(st);
                  return (
                    <tr key={id}>
                      <td className="sticky-col">{st.name}</td>
                      {subjects.map((sub) => {
                        const value = edits[id]?.[idOf(sub)];
                        return (
                          <td key={idOf(sub)}>
                            <input
                              type="number"
                              min={-1}
                              max={100}
                              aria-label={`${st.name} ${sub.name}`}
                              value={value === undefined || value === null || Number.isNaN(value) ? '' : value}
                              onChange={(e) => setMark(id, idOf(sub), e.target.value)}
                            />
                          </td>
                        );
                      })}
                      <td>{oneDecimal(st.mean)}</td>
                      <td>
                        <Badge tone={scoreTone(Number(st.mean) || 0)}>{st.grade || '-'}</Badge>
                      </td>
                    </tr>
                  );
                })
              )}
            </tbody>
          </table>
        </div>
      )}
      <p className="muted">* Use -1 to mark a student as absent or to delete a score.</p>
    </Dialog>
  );
}

import { useState } from 'react';
import { errorText, GetStudentReport, SaveReportRemarks, type Student } from '../../bridge';
import { showAlert } from '../../components/feedback';
import { StudentPicker } from '../../components/StudentPicker';
import { useSession } from '../../session/SessionContext';
import { currentYear } from '../performance/grading';

interface ReportSubject {
  subject_name: string;
  marks: number;
  grade?: string;
}
export interface StudentReport {
  student_name?: string;
  admission_number?: string;
  form?: number | string;
  stream?: string;
  assessment_number?: string;
  opening_date?: string;
  closing_date?: string;
  subjects?: ReportSubject[];
  total_marks?: number;
  average_grade?: number;
  mean_grade?: string;
  class_teacher_remarks?: string;
  principal_remarks?: string;
}

const EXAMS: [string, string][] = [
  ['End Term', 'End Term'],
  ['Mid Term', 'Mid Term'],
  ['CAT1', 'CAT 1'],
  ['CAT2', 'CAT 2'],
];
const DEFAULT_CLASS_TEACHER = 'Excellent academic progress. Consistently participates in grade sessions.';
const DEFAULT_PRINCIPAL = 'A very outstanding and commendable performance. Keep up the high standard!';

/** A subject mark as printed: whole number, "-" when there is none. */
export function markText(marks: number | null | undefined): string {
  return typeof marks === 'number' && marks >= 0 ? String(Math.round(marks)) : '-';
}

interface ViewerProps {
  term: string;
  onTerm: (term: string) => void;
}

export function ReportCardViewer({ term, onTerm }: ViewerProps) {
  const { school } = useSession();
  // The picker searches the whole register, not only its first page.
  const [student, setStudent] = useState<Student | null>(null);
  const [year, setYear] = useState(String(currentYear()));
  const [examType, setExamType] = useState('End Term');
  const [report, setReport] = useState<StudentReport | null>(null);
  const [classTeacher, setClassTeacher] = useState('');
  const [principal, setPrincipal] = useState('');
  const [viewing, setViewing] = useState(false);
  const [saving, setSaving] = useState(false);

  const view = async () => {
    if (!student) return;
    setViewing(true);
    try {
      const shown = (await GetStudentReport(student.id, parseInt(term, 10), parseInt(year, 10) || 0, examType)) as StudentReport | null;
      setReport(shown ?? {});
      setClassTeacher(shown?.class_teacher_remarks || DEFAULT_CLASS_TEACHER);
      setPrincipal(shown?.principal_remarks || DEFAULT_PRINCIPAL);
    } catch {
      showAlert('Failed to load report');
    } finally {
      setViewing(false);
    }
  };

  const saveRemarks = async () => {
    if (!student) return;
    setSaving(true);
    try {
      await SaveReportRemarks({
        student_id: student.id,
        term: parseInt(term, 10),
        year: parseInt(year, 10) || 0,
        exam_type: examType,
        class_teacher_remarks: classTeacher,
        principal_remarks: principal,
      });
      showAlert('Remarks saved successfully!');
      setReport((r) => (r ? { ...r, class_teacher_remarks: classTeacher, principal_remarks: principal } : r));
    } catch (err) {
      showAlert(`Failed to save remarks: ${errorText(err)}`);
    } finally {
      setSaving(false);
    }
  };

  const subjects = report?.subjects ?? [];
  return (
    <div className="card printable">
      <h3 className="no-print">Student Report Card Viewer</h3>
      <div className="filter-row no-print">
        <StudentPicker label="Search Student" placeholder="Type name or adm number..." value={student} onChange={setStudent} />
        <label>
          Term
          <select value={term} onChange={(e) => onTerm(e.target.value)}>
            {['1', '2', '3'].map((t) => (
              <option key={t} value={t}>
                Term {t}
              </option>
            ))}
          </select>
        </label>
        <label>
          Year
          <input type="number" value={year} onChange={(e) => setYear(e.target.value)} />
        </label>
        <label>
          Exam Type
          <select value={examType} onChange={(e) => setExamType(e.target.value)}>
            {EXAMS.map(([value, caption]) => (
              <option key={value} value={value}>
                {caption}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="btn btn-primary" disabled={viewing || !student} onClick={() => void view()}>
          {viewing ? '⌛ Loading...' : '👁 View Report'}
        </button>
        {report && (
          <button type="button" className="btn btn-secondary" onClick={() => window.print()}>
            🖨️ Print Report Card
          </button>
        )}
      </div>

      {report && (
        <div className="report-card" aria-label="Report card">
          <div style={{ textAlign: 'center' }}>
            {school?.logo_url && <img src={school.logo_url} alt="" style={{ height: 56 }} />}
            <h2>{(school?.name || 'School').toUpperCase()}</h2>
            <div>Student Academic Report Card</div>
          </div>
          <p>
            <strong>Name:</strong> {report.student_name} · <strong>Adm No:</strong> {report.admission_number} · <strong>Grade:</strong>
            {' Grade '}
            {report.form} {report.stream} · <strong>Term:</strong>
            {` Term ${term} · ${year}`}
            {report.assessment_number && (
              <>
                {' · '}
                <strong>Assessment No:</strong> {report.assessment_number}
              </>
            )}
          </p>
          {(report.closing_date || report.opening_date) && (
            <p>
              <strong>Closing Date:</strong> {report.closing_date} · <strong>Next Term Opens:</strong> {report.opening_date}
            </p>
          )}
          {subjects.length === 0 ? (
            <p>No exam marks entered for this exam type.</p>
          ) : (
            <table>
              <thead>
                <tr>
                  <th>Subject</th>
                  <th>Marks</th>
                  <th>Grade</th>
                </tr>
              </thead>
              <tbody>
                {subjects.map((s, i) => (
                  <tr key={i}>
                    <td>{s.subject_name}</td>
                    <td>{markText(s.marks)}</td>
                    <td>{s.grade || '-'}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <div className="report-figures">
            <div>
              <div>Total Marks</div>
              <strong>{(Number(report.total_marks) || 0).toFixed(1)}</strong>
            </div>
            <div>
              <div>Average Marks</div>
              <strong>{(Number(report.average_grade) || 0).toFixed(2)}</strong>
            </div>
            <div>
              <div>Mean Grade</div>
              <strong>{report.mean_grade || '-'}</strong>
            </div>
          </div>
          <div className="no-print">
            <h4>Interactive Report Remarks</h4>
            <label className="form-field">
              Class Teacher&apos;s Remarks:
              <textarea rows={2} placeholder="Enter Class Teacher's Remarks..." value={classTeacher} onChange={(e) => setClassTeacher(e.target.value)} />
            </label>
            <label className="form-field">
              Principal&apos;s Remarks:
              <textarea rows={2} placeholder="Enter Principal's Remarks..." value={principal} onChange={(e) => setPrincipal(e.target.value)} />
            </label>
            <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void saveRemarks()}>
              {saving ? '⏳ Saving...' : '💾 Save & Update Remarks'}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

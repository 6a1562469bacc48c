import { useState } from 'react';
import {
  DownloadPDF,
  errorText,
  GetReportFormsOverview,
  ListClasses,
  ListStreams,
  SaveReportRemarks,
  SendStudentReport,
  type AcademicClass,
  type Stream,
} from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { currentYear, fromReply, oneDecimal } from '../performance/grading';
import '../performance/performance.css';

interface OverviewStudent {
  id: number;
  name: string;
  admission_number: string;
  class_teacher_remarks?: string;
  principal_remarks?: string;
}
interface OverviewPerformance {
  student_id: number;
  average: number;
  grade: string;
  subject_scores?: Record<string, number>;
}
interface Overview {
  students?: OverviewStudent[];
  performance?: OverviewPerformance[];
}

export const GRADE_COLOURS: Record<string, string> = {
  A: '#22c55e',
  'A-': '#4ade80',
  'B+': '#3b82f6',
  B: '#60a5fa',
  'B-': '#93c5fd',
  'C+': '#f59e0b',
  C: '#fbbf24',
  'C-': '#fcd34d',
  'D+': '#f97316',
  D: '#fb923c',
  'D-': '#fdba74',
  E: '#ef4444',
};

const REPORT_EXAMS: [string, string][] = [
  ['Endterm', 'End Term'],
  ['Midterm', 'Mid Term'],
  ['CAT1', 'CAT 1'],
  ['CAT2', 'CAT 2'],
];

/** The class and stream as one name ("Form 2 East"), and the file name offered for the document. */
export function classLabel(className: string, stream: string): string {
  return stream ? `${className} ${stream}` : className;
}
export function defaultFileName(className: string, stream: string, term: string): string {
  return `${(stream ? `${className}_${stream}` : className).replace(/ /g, '_')}_T${term}.zip`;
}

export function ReportFormsScreen() {
  const [className, setClassName] = useState('');
  const [stream, setStream] = useState('');
  const [term, setTerm] = useState('1');
  const [examType, setExamType] = useState('Endterm');
  const [generatingOne, setGeneratingOne] = useState(false);
  const [generatingBulk, setGeneratingBulk] = useState(false);
  const [dialog, setDialog] = useState<OverviewStudent | null>(null);
  const [classTeacherRemarks, setClassTeacherRemarks] = useState('');
  const [principalRemarks, setPrincipalRemarks] = useState('');
  const [saving, setSaving] = useState(false);
  const [sending, setSending] = useState(false);

  const lists = useLoad(async () => {
    const [classes, streams] = await Promise.all([ListClasses(), ListStreams()]);
    return { classes: classes ?? [], streams: streams ?? [] };
  }, []);
  const classes: AcademicClass[] = lists.data?.classes ?? [];
  const streams: Stream[] = lists.data?.streams ?? [];

  const overview = useLoad(
    async () => {
      try {
        return fromReply<Overview>(await GetReportFormsOverview({ class: className, stream, term: parseInt(term, 10), exam_type: examType })) ?? null;
      } catch (err) {
        console.error('Failed to fetch overview:', err);
        return null;
      }
    },
    [className, stream, term, examType],
    { enabled: className !== '' },
  );
  const students = className ? (overview.data?.students ?? []) : [];
  const performanceOf = (id: number) => overview.data?.performance?.find((p) => p.student_id === id);
  const label = classLabel(className, stream);
  const fileName = defaultFileName(className, stream, term);
  const year = currentYear();

  const generateOne = async (student: OverviewStudent) => {
    setGeneratingOne(true);
    try {
      await DownloadPDF(
        '/edu/api/v1/reports/forms/generate',
        { class: label, student_id: student.id, term: parseInt(term, 10), year, exam_type: examType },
        fileName,
      );
      showAlert('Report form generated successfully!');
    } catch (err) {
      showAlert(`Failed to generate report: ${errorText(err)}`);
    } finally {
      setGeneratingOne(false);
    }
  };

  const generateBulk = async () => {
    if (!className) {
      showAlert('Please select a class first.');
      return;
    }
    setGeneratingBulk(true);
    try {
      await DownloadPDF(
        '/edu/api/v1/reports/forms/generate-bulk',
        { classes: [label], term: parseInt(term, 10), year, exam_type: examType },
        fileName,
      );
      showAlert('Bulk report forms generated!');
    } catch (err) {
      showAlert(`Bulk generation failed: ${errorText(err)}`);
    } finally {
      setGeneratingBulk(false);
    }
  };

  // The dialog starts from the saved remarks, so saving one never blanks the other.
  const openRemarks = (student: OverviewStudent) => {
    setClassTeacherRemarks(student.class_teacher_remarks ?? '');
    setPrincipalRemarks(student.principal_remarks ?? '');
    setDialog(student);
  };

  const saveRemarks = async () => {
    if (!dialog) return;
    setSaving(true);
    try {
      await SaveReportRemarks({
        student_id: dialog.id,
        term: parseInt(term, 10),
        year,
        exam_type: examType,
        class_teacher_remarks: classTeacherRemarks,
        principal_remarks: principalRemarks,
      });
      setDialog(null);
      await overview.reload();
    } catch (err) {
      showAlert(`Failed to save remarks: ${errorText(err)}`);
    } finally {
      setSaving(false);
    }
  };

  const send = async (channel: 'sms' | 'email') => {
    if (!dialog) return;
    setSending(true);
    try {
      await SendStudentReport(dialog.id, { channel });
      showAlert(`Report sent via ${channel.toUpperCase()}`);
      setDialog(null);
    } catch (err) {
      showAlert(`Failed to send report: ${errorText(err)}`);
    } finally {
      setSending(false);
    }
  };

  return (
    <PageFrame title="Report Forms" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Report Forms' }]}>
      <p className="muted">Generate student report cards</p>
      <div className="card">
        <div className="filter-row">
          <label>
            Grade
            <select
              value={className}
              onChange={(e) => {
                setClassName(e.target.value);
                setStream('');
              }}
            >
              <option value="">Select Grade</option>
              {classes.map((c) => (
                <option key={c.id} value={c.name}>
                  {c.name}
                </option>
              ))}
            </select>
          </label>
          <label>
            Stream
            <select value={stream} onChange={(e) => setStream(e.target.value)}>
              <option value="">All Streams</option>
              {streams.map((s) => (
                <option key={s.id} value={s.name}>
                  {s.name}
                </option>
              ))}
            </select>
          </label>
          <label>
            Term
            <select value={term} onChange={(e) => setTerm(e.target.value)}>
              {['1', '2', '3'].map((t) => (
                <option key={t} value={t}>
                  Term {t}
                </option>
              ))}
            </select>
          </label>
          <label>
            Exam Type
            <select value={examType} onChange={(e) => setExamType(e.target.value)}>
              {REPORT_EXAMS.map(([value, caption]) => (
                <option key={value} value={value}>
                  {caption}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="btn btn-primary" disabled={!className || generatingBulk} onClick={() => void generateBulk()}>
            {generatingBulk ? '⏳ Generating...' : '📄 Bulk Generate'}
          </button>
        </div>
      </div>

      <div className="card">
        <strong>⚠️ Missing Data Check</strong>
        <p className="muted">
          {className
            ? `Viewing report status for ${label} — Term ${term} (${examType})`
            : 'Select a grade to view report status and generate report forms.'}
        </p>
      </div>

      {overview.loading ? (
        <LoadingIndicator />
      ) : students.length === 0 ? (
        <EmptyState
          icon="📝"
          title="No students found"
          message={className ? 'No students in this grade/stream.' : 'Select a grade above to view students.'}
        />
      ) : (
        <div className="card table-card">
          <div className="section-title-row">
            <h3>Report Forms Status — {label}</h3>
            <span className="badge badge-info">{students.length} students</span>
          </div>
          <table className="data-table">
            <thead>
              <tr>
                <th>#</th>
                <th>Student Name</th>
                <th>Adm No.</th>
                <th>Mean Score</th>
                <th>Grade</th>
                <th>Status</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {students.map((s, i) => {
                const p = performanceOf(s.id);
                const complete = Object.keys(p?.subject_scores ?? {}).length > 0;
                return (
                  <tr key={s.id}>
                    <td>{i + 1}</td>
                    <td>{s.name}</td>
                    <td>{s.admission_number}</td>
                    <td>{p ? oneDecimal(p.average) : '-'}</td>
                    <td>
                      {p?.grade ? (
                        <span className="badge" style={{ background: GRADE_COLOURS[p.grade] ?? 'var(--bg-tertiary)' }}>
                          {p.grade}
                        </span>
                      ) : (
                        '-'
                      )}
                    </td>
                    <td className={complete ? 'text-success' : 'text-warning'}>{complete ? '✅ Complete' : '⚠️ Missing marks'}</td>
                    <td className="row-actions">
                      <button type="button" className="btn btn-sm btn-secondary" disabled={generatingOne} onClick={() => void generateOne(s)}>
                        📄 Generate
                      </button>
                      <button type="button" className="btn btn-sm btn-light" onClick={() => openRemarks(s)}>
                        ✏️ Remarks
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}

      <Dialog
        open={dialog !== null}
        onClose={() => setDialog(null)}
        title={`Report Actions — ${dialog?.name ?? ''}`}
        footer={
          <button type="button" className="btn btn-secondary" onClick={() => setDialog(null)}>
            Close
          </button>
        }
      >
        <label className="form-field">
          Class Teacher Remarks
          <textarea rows={3} placeholder="Enter class teacher remarks..." value={classTeacherRemarks} onChange={(e) => setClassTeacherRemarks(e.target.value)} />
        </label>
        <label className="form-field">
          Principal Remarks
          <textarea rows={3} placeholder="Enter principal remarks..." value={principalRemarks} onChange={(e) => setPrincipalRemarks(e.target.value)} />
        </label>
        <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void saveRemarks()}>
          {saving ? 'Saving...' : 'Save Remarks'}
        </button>
        <h4>Send Report to Guardian</h4>
        <div className="button-row">
          <button type="button" className="btn btn-secondary" disabled={sending} onClick={() => void send('sms')}>
            Send via SMS
          </button>
          <button type="button" className="btn btn-secondary" disabled={sending} onClick={() => void send('email')}>
            Send via Email
          </button>
        </div>
      </Dialog>
    </PageFrame>
  );
}

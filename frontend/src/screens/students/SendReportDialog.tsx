import { useState } from 'react';
import { SendStudentReport } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { errorMessage, showAlert } from '../../components/feedback';
import type { Student } from '../../bridge';

export const EXAM_TYPES = ['End Term', 'Mid Term', 'CAT1', 'CAT2'];
type Channel = 'sms' | 'email';

export function SendReportDialog({ student, onClose }: { student: Student; onClose: () => void }) {
  const [term, setTerm] = useState(1);
  const [year, setYear] = useState(new Date().getFullYear());
  const [examType, setExamType] = useState('End Term');
  const [sending, setSending] = useState(false);

  const send = async (channel: Channel) => {
    setSending(true);
    try {
      await SendStudentReport(student.id, { term, year, exam_type: examType, channel });
      showAlert('Report sent successfully!');
      onClose();
    } catch (err) {
      showAlert(`Failed to send report: ${errorMessage(err, '')}`);
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title={`Send Report: ${student.name}`}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-secondary" disabled={sending} onClick={() => send('sms')}>
            {sending ? 'Sending...' : '📱 Send via SMS'}
          </button>
          <button type="button" className="btn btn-primary" disabled={sending} onClick={() => send('email')}>
            {sending ? 'Sending...' : '📧 Send via Email'}
          </button>
        </>
      }
    >
      <p className="muted">Send this student's report form to their guardian via SMS or Email.</p>
      <div className="form-grid three">
        <div>
          <label htmlFor="report-term">Term</label>
          <select id="report-term" value={term} onChange={(e) => setTerm(parseInt(e.target.value, 10))}>
            {[1, 2, 3].map((t) => (
              <option key={t} value={t}>
                Term {t}
              </option>
            ))}
          </select>
        </div>
        <div>
          <label htmlFor="report-year">Year</label>
          <input id="report-year" type="number" value={year} onChange={(e) => setYear(parseInt(e.target.value, 10) || 0)} />
        </div>
        <div>
          <label htmlFor="report-exam">Exam Type</label>
          <select id="report-exam" value={examType} onChange={(e) => setExamType(e.target.value)}>
            {EXAM_TYPES.map((t) => (
              <option key={t}>{t}</option>
            ))}
          </select>
        </div>
      </div>
      <div className="guardian-summary">
        <div>Guardian: {student.guardian_name || '—'}</div>
        <div>Phone: {student.guardian_phone || '—'}</div>
        <div>Email: {student.guardian_email || '—'}</div>
      </div>
    </Dialog>
  );
}

// Subject means per class and stream for a term and exam, filtered on the
// page by grade and stream.
import { useState } from 'react';
import { GetClassesPerformanceSummary, type AcademicClass, type Stream } from '../../bridge';
import { useLoad } from '../../components/useLoad';
import { band, filterRows, groupRows, rawList, type SummaryRow } from './rules';

const TERMS = ['1', '2', '3'];
const EXAMS: [string, string][] = [
  ['Endterm', 'End Term'],
  ['Mid Term', 'Mid Term'],
  ['CAT1', 'CAT1'],
  ['CAT2', 'CAT2'],
];

export function ClassPerformanceCard({ classes, streams }: { classes: AcademicClass[]; streams: Stream[] }) {
  const [term, setTerm] = useState('1');
  const [exam, setExam] = useState('Endterm');
  const [grade, setGrade] = useState('');
  const [stream, setStream] = useState('');
  const summary = useLoad(() => GetClassesPerformanceSummary(term, exam), [term, exam]);
  const rows = summary.error === null ? (rawList<SummaryRow>(summary.data) ?? []) : [];
  const groups = groupRows(filterRows(rows, grade, stream));

  return (
    <div className="card dashboard-card">
      <h3>📊 Subject Performance by Grade &amp; Stream</h3>
      <div className="toolbar">
        <select aria-label="Term" value={term} onChange={(e) => setTerm(e.target.value)}>
          {TERMS.map((t) => (
            <option key={t} value={t}>
              Term {t}
            </option>
          ))}
        </select>
        <select aria-label="Exam" value={exam} onChange={(e) => setExam(e.target.value)}>
          {EXAMS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <select aria-label="Grade" value={grade} onChange={(e) => setGrade(e.target.value)}>
          <option value="">All Grades</option>
          {classes.map((c) => (
            <option key={c.id} value={c.name}>
              {c.name}
            </option>
          ))}
        </select>
        <select aria-label="Stream" value={stream} onChange={(e) => setStream(e.target.value)}>
          <option value="">All Streams</option>
          {streams.map((s) => (
            <option key={s.id} value={s.name}>
              {s.name}
            </option>
          ))}
        </select>
      </div>
      {summary.loading ? (
        <p className="muted">Loading performance data…</p>
      ) : groups.length === 0 ? (
        <p className="muted">No performance data for the selected filters.</p>
      ) : (
        <div className="class-performance">
          {groups.map(([name, list]) => (
            <div key={name} className="class-performance-group">
              <h4>{name}</h4>
              {list.map((r) => (
                <div key={r.subject} className="perf-row">
                  <span className="perf-subject" title={r.subject}>
                    {r.subject}
                  </span>
                  <span className="perf-bar">
                    <span className={`perf-fill band-${band(r.mean_score)}`} style={{ width: `${Math.min(100, Math.max(0, r.mean_score))}%` }} />
                  </span>
                  <span className={`perf-score text-${band(r.mean_score)}`}>{r.mean_score.toFixed(1)}%</span>
                  <span className="badge badge-info">{r.mean_grade}</span>
                </div>
              ))}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

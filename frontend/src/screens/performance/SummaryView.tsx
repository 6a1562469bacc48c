import { useMemo, useState } from 'react';
import { Badge } from '../../components/Badge';
import { EmptyState } from '../../components/EmptyState';
import { LoadingIndicator } from '../../components/Loading';
import { displayName, EXAM_TYPES, mean, oneDecimal, scoreTone, splitClass, TERMS, type SummaryRow } from './grading';
import { MatrixDialog } from './MatrixDialog';
import type { PerformanceData } from './PerformanceScreen';

interface SummaryViewProps {
  data: PerformanceData;
  loading: boolean;
  term: string;
  examType: string;
  onTerm: (term: string) => void;
  onExamType: (examType: string) => void;
  onRefresh: () => void;
}

/** The class-by-subject table: one row per `class`, the last row of a class and subject wins. */
export function summaryTable(rows: SummaryRow[], subjectNames: string[]) {
  const classes = [...new Set(rows.map((r) => r.class))].sort();
  const cell = (cls: string, subject: string) => rows.filter((r) => r.class === cls && r.subject === subject).at(-1);
  const classAvg = (cls: string) => mean(rows.filter((r) => r.class === cls).map((r) => Number(r.mean_score) || 0));
  const subjectAvg = (subject: string) => mean(rows.filter((r) => r.subject === subject).map((r) => Number(r.mean_score) || 0));
  return { classes, subjects: subjectNames, cell, classAvg, subjectAvg, overall: mean(rows.map((r) => Number(r.mean_score) || 0)) };
}

export function SummaryView({ data, loading, term, examType, onTerm, onExamType, onRefresh }: SummaryViewProps) {
  const [matrix, setMatrix] = useState<{ className: string; stream: string } | null>(null);
  const subjectNames = useMemo(() => [...new Set(data.subjects.map((s) => s.name))].sort(), [data.subjects]);
  const table = useMemo(() => summaryTable(data.summary, subjectNames), [data.summary, subjectNames]);

  return (
    <div className="card table-card">
      <div className="section-title-row">
        <h3>Classes Performance Summary</h3>
        <div className="button-row">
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
          <button type="button" className="btn btn-primary btn-sm" onClick={onRefresh}>
            Refresh
          </button>
        </div>
      </div>
      {loading ? (
        <LoadingIndicator />
      ) : (
        <div className="matrix-scroll">
          <table className="data-table">
            <thead>
              <tr>
                <th className="sticky-col">Class</th>
                {table.subjects.map((s) => (
                  <th key={s}>{s}</th>
                ))}
                <th>Class Avg</th>
              </tr>
            </thead>
            <tbody>
              {table.classes.length === 0 ? (
                <tr>
                  <td colSpan={table.subjects.length + 2}>
                    <EmptyState icon="📊" title="No Summary Data" message="Record marks first to see performance summaries" />
                  </td>
                </tr>
              ) : (
                <>
                  {table.classes.map((cls) => (
                    <tr key={cls} className="clickable" onClick={() => setMatrix(splitClass(cls))}>
                      <td className="sticky-col">
                        <strong>{displayName(cls)}</strong>
                      </td>
                      {table.subjects.map((s) => {
                        const row = table.cell(cls, s);
                        return <td key={s}>{row ? <Score value={Number(row.mean_score) || 0} /> : '—'}</td>;
                      })}
                      <td>
                        <Score value={table.classAvg(cls)} />
                      </td>
                    </tr>
                  ))}
                  <tr>
                    <td className="sticky-col">
                      <strong>Subject Avg</strong>
                    </td>
                    {table.subjects.map((s) => {
                      const avg = table.subjectAvg(s);
                      return <td key={s}>{avg === 0 ? '—' : oneDecimal(avg)}</td>;
                    })}
                    <td>{oneDecimal(table.overall)}</td>
                  </tr>
                </>
              )}
            </tbody>
          </table>
        </div>
      )}
      {matrix && (
        <MatrixDialog className={matrix.className} stream={matrix.stream} term={term} examType={examType} onClose={() => setMatrix(null)} />
      )}
    </div>
  );
}

function Score({ value }: { value: number }) {
  return <Badge tone={scoreTone(value)}>{oneDecimal(value)}</Badge>;
}

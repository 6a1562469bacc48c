import { useMemo, useState } from 'react';
import type { ChartConfiguration } from 'chart.js';
import {
  DownloadPDF,
  GetEnrollment,
  GetFinancialSummary,
  GetPerformanceTrends,
  GetStaffActivity,
  ListClasses,
  ListTermDates,
  type JsonValue,
} from '../../bridge';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { ChartCanvas } from '../performance/ChartCanvas';
import { currentYear, GRADES } from '../performance/grading';
import '../performance/performance.css';
import { ReportCardViewer } from './ReportCardViewer';

type ReportType = 'performance' | 'financial' | 'staff' | 'enrollment';

const REPORT_TYPES: [ReportType, string][] = [
  ['performance', 'Academic Report Forms (Bulk)'],
  ['financial', 'Financial Summary'],
  ['staff', 'Teacher Workload'],
  ['enrollment', 'Student Enrollment Distribution'],
];
const CHART_TITLES: Record<ReportType, string> = {
  performance: 'Academic Performance (Grade Distribution)',
  financial: 'Financial Performance (Expected vs Collected)',
  staff: 'Teacher Workload (Lessons Allocated)',
  enrollment: 'Grade Enrollment Distribution (Boys vs Girls)',
};
const ANALYSES: Record<ReportType, (filters: JsonValue) => Promise<JsonValue>> = {
  performance: GetPerformanceTrends,
  financial: GetFinancialSummary,
  staff: GetStaffActivity,
  enrollment: GetEnrollment,
};
const LEVEL_COLOURS = ['rgba(88, 166, 255, 0.7)', 'rgba(63, 185, 80, 0.7)', 'rgba(188, 140, 255, 0.7)', 'rgba(210, 153, 34, 0.7)'];

type Row = Record<string, JsonValue | undefined>;

/** The analysis rows: the reply itself when a list, else its `data`, else its `Data`. */
export function analysisRows(reply: JsonValue | undefined): Row[] {
  if (Array.isArray(reply)) return reply as Row[];
  if (reply && typeof reply === 'object') {
    const inner = (reply as Row).data ?? (reply as Row).Data;
    if (Array.isArray(inner)) return inner as Row[];
  }
  return [];
}

/** The bar chart of one report type. */
export function analysisChart(type: ReportType, rows: Row[]): ChartConfiguration {
  const n = (v: JsonValue | undefined) => Number(v) || 0;
  const bar = (labels: string[], datasets: { label: string; data: number[]; backgroundColor?: string }[]): ChartConfiguration => ({
    type: 'bar',
    data: { labels, datasets },
    options: { plugins: { legend: { position: 'top' } } },
  });
  switch (type) {
    case 'performance': {
      const forms = [...new Set(rows.map((r) => n(r.form)))].sort((a, b) => a - b);
      return bar(
        [...GRADES],
        forms.map((form, i) => ({
          label: `Grade ${form}`,
          data: GRADES.map((g) => n(rows.find((r) => n(r.form) === form && r.grade === g)?.count)),
          backgroundColor: LEVEL_COLOURS[i % LEVEL_COLOURS.length],
        })),
      );
    }
    case 'financial':
      return bar(
        rows.map((r) => `Term ${String(r.term)}`),
        [
          { label: 'Expected', data: rows.map((r) => n(r.total_expected)), backgroundColor: LEVEL_COLOURS[0] },
          { label: 'Collected', data: rows.map((r) => n(r.total_paid)), backgroundColor: LEVEL_COLOURS[1] },
        ],
      );
    case 'staff':
      return bar(rows.map((r) => String(r.staff_name ?? '')), [
        { label: 'Lessons Allocated', data: rows.map((r) => n(r.lessons)), backgroundColor: LEVEL_COLOURS[2] },
      ]);
    case 'enrollment':
      return bar(
        rows.map((r) => `Grade ${String(r.form)}`),
        [
          { label: 'Boys', data: rows.map((r) => n(r.boys)), backgroundColor: LEVEL_COLOURS[0] },
          { label: 'Girls', data: rows.map((r) => n(r.girls)), backgroundColor: LEVEL_COLOURS[2] },
        ],
      );
  }
}

export function bulkFileName(grade: string, term: string): string {
  return `Report_Forms_${grade.replace(/ /g, '_')}_Term${term}.zip`;
}

export function ReportsScreen() {
  const [type, setType] = useState<ReportType>('performance');
  const [grade, setGrade] = useState('');
  const [term, setTerm] = useState('1');
  const [generating, setGenerating] = useState(false);

  const lists = useLoad(async () => {
    const [classes, termDates] = await Promise.all([
      ListClasses().catch((err) => (console.error(err), [])),
      ListTermDates().catch((err) => (console.error(err), [])),
    ]);
    return { classes: classes ?? [], termDates: termDates ?? [] };
  }, []);
  const analysis = useLoad(async () => {
    try {
      return analysisRows(await ANALYSES[type]({}));
    } catch (err) {
      console.error('Failed to load report analytics', err);
      return [];
    }
  }, [type]);
  const rows = analysis.loading ? [] : (analysis.data ?? []);
  const chart = useMemo(() => analysisChart(type, rows), [type, rows]);

  const generate = async () => {
    setGenerating(true);
    try {
      if (type === 'performance') {
        await DownloadPDF('/edu/api/v1/reports/forms/generate-bulk', { classes: [grade] }, bulkFileName(grade, term));
      } else if (type === 'financial') {
        await DownloadPDF('/edu/api/v1/reports/financial-summary', { term: parseInt(term, 10), year: currentYear() }, `Financial_Summary_Term${term}.pdf`);
      } else {
        showAlert('This report type will be available soon.');
      }
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to generate report'));
    } finally {
      setGenerating(false);
    }
  };

  const termDates = lists.data?.termDates ?? [];
  const localDate = (iso: string) => (iso ? new Date(`${iso}T00:00:00`).toLocaleDateString() : '—');

  return (
    <PageFrame title="Reports & Analytics" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Reports & Analytics' }]}>
      <div className="card no-print">
        <h3>Generate Report</h3>
        <div className="filter-row">
          <label>
            Report Type
            <select value={type} onChange={(e) => setType(e.target.value as ReportType)}>
              {REPORT_TYPES.map(([value, caption]) => (
                <option key={value} value={value}>
                  {caption}
                </option>
              ))}
            </select>
          </label>
          <label>
            Grade (for Report Forms)
            <select value={grade} disabled={type !== 'performance'} onChange={(e) => setGrade(e.target.value)}>
              <option value="">All Grades</option>
              {(lists.data?.classes ?? []).map((c) => (
                <option key={c.id} value={c.name}>
                  {c.name}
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
          <button type="button" className="btn btn-primary" disabled={generating} onClick={() => void generate()}>
            {generating ? '⌛ Generating...' : '📄 Generate PDF Report'}
          </button>
        </div>
      </div>

      <div className="card no-print">
        <h3>{CHART_TITLES[type]}</h3>
        {analysis.loading ? (
          <LoadingIndicator />
        ) : rows.length === 0 ? (
          <div className="empty-state">
            <div className="empty-state-icon">📊</div>
            <p>No analytical data available for this report type.</p>
          </div>
        ) : (
          <ChartCanvas config={chart} height={320} label={CHART_TITLES[type]} />
        )}
      </div>

      <ReportCardViewer term={term} onTerm={setTerm} />

      {termDates.length > 0 && (
        <div className="card no-print">
          <h3>Academic Term Dates</h3>
          <table className="data-table">
            <thead>
              <tr>
                <th>Term</th>
                <th>Year</th>
                <th>Opening Date</th>
                <th>Closing Date</th>
              </tr>
            </thead>
            <tbody>
              {termDates.map((t) => (
                <tr key={t.id}>
                  <td>Term {t.term}</td>
                  <td>{t.year}</td>
                  <td>{localDate(t.opening_date || t.start_date)}</td>
                  <td>{localDate(t.closing_date || t.end_date)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      <div className="card no-print">
        <h3>Recent System Reports</h3>
        <ul>
          <li>End of Term 1 2026 - Grade 4.pdf</li>
          <li>March 2026 Financial Summary.pdf</li>
        </ul>
      </div>
    </PageFrame>
  );
}

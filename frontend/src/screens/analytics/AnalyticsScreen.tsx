import { useEffect, useMemo, useState } from 'react';
import type { ChartConfiguration } from 'chart.js';
import { GetAtRiskStudents, GetClassesPerformanceSummary, GetClassRankings, ListClasses, ListStreams, ListSubjects } from '../../bridge';
import { Badge } from '../../components/Badge';
import { EmptyState } from '../../components/EmptyState';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { ChartCanvas } from '../performance/ChartCanvas';
import {
  classMeans,
  displayName,
  EXAM_TYPES,
  gradeOf,
  listFrom,
  mean,
  oneDecimal,
  scoreTone,
  TERMS,
  type AtRiskRow,
  type RankingRow,
  type SummaryRow,
} from '../performance/grading';
import '../performance/performance.css';

const SERIES = ['#1D9E75', '#3B82F6', '#EF9F27', '#E24B4A', '#8B5CF6', '#14B8A6', '#EC4899', '#F59E0B'];

/** A row's class: its `class_name`, so a class and its streams group together. */
const classOf = (row: SummaryRow) => row.class_name || row.class;

export interface Standing {
  name: string;
  students: number;
  mean: number;
}

/** One standing per group, highest mean first. */
export function standings(rows: SummaryRow[], key: (row: SummaryRow) => string): Standing[] {
  const means = classMeans(rows, key);
  return [...means]
    .map(([name, m]) => ({ name, mean: m, students: rows.filter((r) => key(r) === name).reduce((n, r) => n + (Number(r.student_count) || 0), 0) }))
    .sort((a, b) => b.mean - a.mean);
}

export function AnalyticsScreen() {
  const [term, setTerm] = useState('1');
  const [examType, setExamType] = useState('Endterm');
  const [chosen, setChosen] = useState('');

  const lists = useLoad(async () => {
    const [classes, subjects, streams] = await Promise.all([ListClasses(), ListSubjects(), ListStreams()]);
    return { classes: classes ?? [], subjects: subjects ?? [], streams: streams ?? [] };
  }, []);
  const classes = lists.data?.classes ?? [];
  useEffect(() => {
    if (classes.length > 0 && !chosen) setChosen(classes[0].name);
  }, [classes, chosen]);

  const results = useLoad(
    async () => {
      const [summary, atRisk] = await Promise.all([
        GetClassesPerformanceSummary(term, examType).catch((err) => (console.error(err), null)),
        GetAtRiskStudents(term, examType).catch((err) => (console.error(err), null)),
      ]);
      return { summary: listFrom<SummaryRow>(summary ?? undefined), atRisk: listFrom<AtRiskRow>(atRisk ?? undefined) };
    },
    [term, examType],
    { enabled: classes.length > 0 },
  );
  const rankings = useLoad(
    () => GetClassRankings(chosen, 'All Streams', term, examType).catch((err) => (console.error(err), null)),
    [chosen, term, examType],
    { enabled: chosen !== '' },
  );

  const summary = results.data?.summary ?? [];
  const atRisk = results.data?.atRisk ?? [];
  const byClass = useMemo(() => standings(summary, classOf), [summary]);
  const schoolMean = mean(byClass.map((c) => c.mean));
  const classRows = useMemo(() => summary.filter((r) => classOf(r) === chosen), [summary, chosen]);
  const streams = useMemo(() => standings(classRows.filter((r) => r.stream), (r) => r.stream), [classRows]);
  const subjects = [...new Set(classRows.map((r) => r.subject))].sort();
  const streamNames = streams.map((s) => s.name).sort();

  const comparison = useMemo<ChartConfiguration>(() => {
    const sorted = [...byClass].sort((a, b) => a.name.localeCompare(b.name));
    return {
      type: 'bar',
      data: { labels: sorted.map((c) => displayName(c.name)), datasets: [{ label: 'Mean', data: sorted.map((c) => c.mean), backgroundColor: '#1D9E75' }] },
      options: { plugins: { legend: { display: false } }, scales: { y: { min: 0, max: 100 } } },
    };
  }, [byClass]);
  const bySubject = useMemo<ChartConfiguration>(
    () => ({
      type: 'bar',
      data: {
        labels: subjects,
        datasets: streamNames.map((stream, i) => ({
          label: stream,
          data: subjects.map((s) => Number(classRows.find((r) => r.stream === stream && r.subject === s)?.mean_score) || 0),
          backgroundColor: SERIES[i % SERIES.length],
        })),
      },
      options: { plugins: { legend: { position: 'bottom' } }, scales: { y: { min: 0, max: 100 } } },
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [classRows],
  );
  const streamLine = useMemo<ChartConfiguration>(() => {
    const ordered = [...streams].sort((a, b) => a.name.localeCompare(b.name));
    return {
      type: 'line',
      data: {
        labels: ordered.length ? ordered.map((s) => s.name) : ['No Data'],
        datasets: [
          { label: 'Stream Mean', data: ordered.length ? ordered.map((s) => s.mean) : [0], borderColor: '#1D9E75', backgroundColor: 'rgba(29,158,117,0.15)', fill: true, tension: 0.3 },
        ],
      },
      options: { plugins: { legend: { display: false } }, scales: { y: { min: 0, max: 100 } } },
    };
  }, [streams]);

  const frame = (content: React.ReactNode) => (
    <PageFrame title="Exam Analytics & Comparison" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Analytics' }]}>
      {content}
    </PageFrame>
  );
  const loading = lists.loading || results.loading;
  if (loading && summary.length === 0) return frame(<LoadingIndicator />);

  const examCaption = EXAM_TYPES.find(([v]) => v === examType)?.[1] ?? examType;
  const name = displayName(chosen);
  return frame(
    <>
      <div className="card">
        <div className="filter-row">
          <label>
            Term
            <select value={term} onChange={(e) => setTerm(e.target.value)}>
              {TERMS.map(([value, caption]) => (
                <option key={value} value={value}>
                  {caption}
                </option>
              ))}
            </select>
          </label>
          <label>
            Exam Type
            <select value={examType} onChange={(e) => setExamType(e.target.value)}>
              {EXAM_TYPES.map(([value, caption]) => (
                <option key={value} value={value}>
                  {caption}
                </option>
              ))}
            </select>
          </label>
          <label>
            Grade (drill-down)
            <select value={chosen} onChange={(e) => setChosen(e.target.value)}>
              {classes.map((c) => (
                <option key={c.id} value={c.name}>
                  {displayName(c.name)}
                </option>
              ))}
            </select>
          </label>
          <div style={{ marginLeft: 'auto' }}>
            School Mean: <strong style={{ color: '#1D9E75' }}>{oneDecimal(schoolMean)}</strong>
          </div>
        </div>
      </div>

      {byClass.length === 0 ? (
        <EmptyState icon="📊" title="No analytics data" message="Record exam results first, then come back to compare classes and streams." />
      ) : (
        <>
          <div className="card">
            <h3>Class Comparison — Mean ({examCaption})</h3>
            <ChartCanvas config={comparison} height={220} label="Class Comparison" />
          </div>
          <div className="card table-card">
            <h3>Class Ranking</h3>
            <StandingTable caption="Class" rows={byClass} onPick={setChosen} label={displayName} />
          </div>
          {streams.length > 0 && (
            <div className="card table-card">
              <h3>Stream Comparison — {name}</h3>
              <StandingTable caption="Stream" rows={streams} />
            </div>
          )}
          {streams.length > 0 && subjects.length > 0 && (
            <div className="card">
              <h3>Subject Means by Stream — {name}</h3>
              <ChartCanvas config={bySubject} height={280} label="Subject Means by Stream" />
            </div>
          )}
          <div className="card-pair">
            <div className="card">
              <h3>Top Students — {name}</h3>
              <TopStudents rows={listFrom<RankingRow>(rankings.data ?? undefined).slice(0, 5)} />
            </div>
            <div className="card">
              <h3>
                {name} Stream Means — {examCaption}
              </h3>
              <ChartCanvas config={streamLine} height={200} label="Stream Means" />
            </div>
          </div>
          <div className="card">
            <h3>Needs Support</h3>
            {atRisk.length === 0 ? (
              <p className="muted">No at-risk students. Excellent!</p>
            ) : (
              <ul className="risk-list">
                {atRisk.slice(0, 10).map((r, i) => (
                  <li key={i}>
                    <span className="score-circle">{oneDecimal(r.marks)}</span>
                    <div>
                      <strong>{r.name}</strong>
                      <div className="muted">
                        {r.subject} · {r.class_stream}
                      </div>
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </div>
        </>
      )}
    </>,
  );
}

function StandingTable({ caption, rows, onPick, label = (n) => n }: { caption: string; rows: Standing[]; onPick?: (name: string) => void; label?: (name: string) => string }) {
  return (
    <table className="data-table">
      <thead>
        <tr>
          <th>#</th>
          <th>{caption}</th>
          <th>Students</th>
          <th>Mean</th>
          <th>Grade</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((r, i) => (
          <tr key={r.name} className={onPick ? 'clickable' : undefined} onClick={onPick ? () => onPick(r.name) : undefined}>
            <td>{i + 1}</td>
            <td>{label(r.name)}</td>
            <td>{r.students}</td>
            <td>{oneDecimal(r.mean)}</td>
            <td>
              <Badge tone={scoreTone(r.mean)}>{gradeOf(r.mean)}</Badge>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function TopStudents({ rows }: { rows: RankingRow[] }) {
  if (rows.length === 0) return <p className="muted">No data</p>;
  return (
    <table className="data-table">
      <thead>
        <tr>
          <th>Student</th>
          <th>Stream</th>
          <th>Mean</th>
          <th>Grade</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((r, i) => (
          <tr key={i}>
            <td>{r.name}</td>
            <td>{r.stream || 'Main'}</td>
            <td>{oneDecimal(r.mean)}</td>
            <td>
              <Badge tone={scoreTone(Number(r.mean) || 0)}>{r.grade}</Badge>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

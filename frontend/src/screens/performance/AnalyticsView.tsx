import { useMemo } from 'react';
import type { ChartConfiguration } from 'chart.js';
import { Badge } from '../../components/Badge';
import { LoadingIndicator } from '../../components/Loading';
import { ChartCanvas } from './ChartCanvas';
import { classMeans, displayName, GRADES, mean, oneDecimal, scoreTone, type RankingRow } from './grading';
import type { PerformanceData } from './PerformanceScreen';

interface AnalyticsViewProps {
  data: PerformanceData;
  loading: boolean;
  term: string;
  rankings: RankingRow[];
  rankingClass: string;
  rankingStream: string;
  onRankingClass: (className: string) => void;
  onRankingStream: (stream: string) => void;
}

export function AnalyticsView(props: AnalyticsViewProps) {
  const { data, loading, term, rankings } = props;
  const { summary, atRisk } = data;

  const grades = useMemo<ChartConfiguration>(
    () => ({
      type: 'bar',
      data: {
        labels: [...GRADES],
        datasets: [
          {
            label: 'Subject-Class Groups',
            data: GRADES.map((g) => summary.filter((row) => row.mean_grade === g).length),
            backgroundColor: 'rgba(88, 166, 255, 0.7)',
          },
        ],
      },
      options: { plugins: { legend: { display: false } } },
    }),
    [summary],
  );
  const trend = useMemo<ChartConfiguration>(() => {
    const means = classMeans(summary);
    const labels = means.size === 0 ? ['No Data'] : [...means.keys()].map(displayName);
    const values = means.size === 0 ? [0] : [...means.values()];
    return {
      type: 'line',
      data: {
        labels,
        datasets: [
          { label: 'Class Mean', data: values, fill: true, tension: 0.4, borderColor: '#1D9E75', backgroundColor: 'rgba(29,158,117,0.15)' },
        ],
      },
      options: { plugins: { legend: { display: false } } },
    };
  }, [summary]);

  if (loading && summary.length === 0) return <LoadingIndicator />;

  const classCount = new Set(summary.map((row) => row.class)).size;
  return (
    <>
      <div className="stat-grid">
        <Figure label="School Mean Score" value={oneDecimal(mean(summary.map((r) => Number(r.mean_score) || 0)))} note={`↑ Term ${term}`} />
        <Figure label="Subjects Tracked" value={String(data.subjects.length)} note="Across all classes" />
        <Figure label="At-Risk Students" value={String(atRisk.length)} note="Mean below 40%" danger />
        <Figure label="Classes Total" value={String(classCount)} note="Active this term" />
      </div>

      <div className="card-pair">
        <div className="card">
          <h3>Grade Distribution</h3>
          <ChartCanvas config={grades} height={250} label="Grade Distribution" />
        </div>
        <div className="card">
          <h3>Performance Trend</h3>
          <ChartCanvas config={trend} height={250} label="Performance Trend" />
        </div>
      </div>

      <div className="card-pair">
        <div className="card">
          <div className="section-title-row">
            <h3>Class Rankings</h3>
            <div className="button-row">
              <select aria-label="Ranking stream" value={props.rankingStream} onChange={(e) => props.onRankingStream(e.target.value)}>
                <option value="All Streams">All Streams</option>
                {data.streams.map((s) => (
                  <option key={s.id} value={s.name}>
                    {s.name}
                  </option>
                ))}
              </select>
              <select aria-label="Ranking class" value={props.rankingClass} onChange={(e) => props.onRankingClass(e.target.value)}>
                {data.classes.map((c) => (
                  <option key={c.id} value={c.name}>
                    {displayName(c.name)}
                  </option>
                ))}
              </select>
            </div>
          </div>
          <table className="data-table">
            <thead>
              <tr>
                <th>Rank</th>
                <th>Student</th>
                <th>Stream</th>
                <th>Mean</th>
                <th>Grade</th>
              </tr>
            </thead>
            <tbody>
              {rankings.length === 0 ? (
                <tr>
                  <td colSpan={5} className="muted">
                    No ranking data for this class
                  </td>
                </tr>
              ) : (
                rankings.map((r, i) => (
                  <tr key={i}>
                    <td>{r.rank}</td>
                    <td>
                      <strong>{r.name}</strong>
                    </td>
                    <td>{r.stream}</td>
                    <td>{oneDecimal(r.mean)}</td>
                    <td>
                      <Badge tone={scoreTone(Number(r.mean) || 0)}>{r.grade}</Badge>
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </div>
        <div className="card">
          <h3>At-Risk Students</h3>
          {atRisk.length === 0 ? (
            <p className="muted">No at-risk students found. Excellent!</p>
          ) : (
            <ul className="risk-list">
              {atRisk.map((r, i) => (
                <li key={i}>
                  <span className="score-circle">{Math.round(Number(r.marks) || 0)}</span>
                  <div>
                    <strong>{r.name}</strong>
                    <div className="muted">
                      {r.subject} • {r.class_stream}
                    </div>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
    </>
  );
}

function Figure({ label, value, note, danger }: { label: string; value: string; note: string; danger?: boolean }) {
  return (
    <div className="stat-card">
      <div className="stat-label">{label}</div>
      <div className={`stat-value${danger ? ' text-danger' : ''}`}>{value}</div>
      <div className="muted">{note}</div>
    </div>
  );
}

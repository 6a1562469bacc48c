import { Link } from 'react-router';
import { GetDashboard, ListClasses, ListStreams } from '../../bridge';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { ClassPerformanceCard } from './ClassPerformanceCard';
import { GlobalSearchBox } from './GlobalSearchBox';
import { QuickLookupCard } from './QuickLookupCard';
import { rawList, type FeedEntry, type LiveAllocation, type LowStockItem, type SubjectPerformance } from './rules';
import './dashboard.css';

const TILES: [string, string, string, string][] = [
  ['📊', 'Academic Analytics', 'Results, rankings, grade distribution', '/academic'],
  ['📅', 'Timetable', 'Auto-generate and monitor live slots', '/timetable'],
  ['💰', 'Fee Management', 'Ledger, arrears and m-pesa reconciliation', '/fees'],
  ['💳', 'Teacher Payroll', 'Salaries, allowances and deductions', '/payroll'],
  ['✉️', 'SMS Composer', 'Bulk messaging and communication logs', '/sms'],
  ['📦', 'Stores', 'Issuance, stock levels and reorder alerts', '/stores'],
];

export function DashboardScreen() {
  const { school } = useSession();
  // A failed load shows an empty dashboard, without a message.
  const dashboard = useLoad(GetDashboard, []);
  const classes = useLoad(ListClasses, []);
  const streams = useLoad(ListStreams, []);

  if (dashboard.loading && dashboard.data === undefined) {
    return (
      <PageFrame title="Dashboard">
        <LoadingIndicator />
      </PageFrame>
    );
  }
  const d = dashboard.error === null ? dashboard.data : null;
  const subjects = rawList<SubjectPerformance>(d?.subj_perfs);
  const allocations = rawList<LiveAllocation>(d?.live_allocs);
  const feed = rawList<FeedEntry>(d?.feed);
  const lowStock = rawList<LowStockItem>(d?.low_stock_items) ?? [];
  const metrics: [string, number | undefined, string][] = [
    ['Total Students', d?.student_count, '🎓'],
    ['Teachers', d?.teacher_count, '👨🏫'],
    ['Staff Member', d?.staff_count, '👥'],
    ['Academic Slots', d?.total_slots, '🗓️'],
    ['At Risk Students', d?.at_risk_count, '⚠️'],
  ];

  return (
    <PageFrame title={`Dashboard — ${school?.name || 'Corvalen 360'}`} breadcrumb={[{ label: 'Dashboard' }]}>
      <GlobalSearchBox />

      <div className="metric-grid">
        {metrics.map(([label, value, icon]) => (
          <div key={label} className="card stat-card">
            <span className="stat-icon" aria-hidden="true">
              {icon}
            </span>
            <div>
              <div className="stat-value">{value ?? 0}</div>
              <div className="stat-label">{label}</div>
            </div>
          </div>
        ))}
      </div>

      <h2 className="dashboard-heading">Quick Modules</h2>
      <div className="tile-grid">
        {TILES.map(([icon, title, description, to]) => (
          <Link key={to} to={to} className="card tile">
            <span className="tile-icon" aria-hidden="true">
              {icon}
            </span>
            <strong>{title}</strong>
            <span className="muted">{description}</span>
          </Link>
        ))}
      </div>

      <div className="dashboard-pair">
        <div className="card dashboard-card">
          <h3>Subject Performance — This Term</h3>
          {subjects === null ? (
            <p className="muted">No performance data found</p>
          ) : (
            subjects.map((s) => (
              <div key={s.subject_name} className="perf-row">
                <span className="perf-subject">{s.subject_name}</span>
                <span className="perf-bar">
                  <span className="perf-fill" style={{ width: `${Math.min(100, Math.max(0, s.avg_marks))}%`, background: s.color }} />
                </span>
                <span className="perf-score">{Math.round(s.avg_marks)}%</span>
              </div>
            ))
          )}
        </div>
        <div className="card dashboard-card">
          <h3>Live Teacher Allocation</h3>
          {d?.is_after_hours ? (
            <p className="muted">🌙 School is currently closed</p>
          ) : allocations === null ? (
            <p className="muted">No active sessions</p>
          ) : (
            allocations.map((a, i) => (
              <div key={i} className="alloc-row">
                <strong>{a.teacher_name}</strong>
                <span className="muted">
                  {a.class} · {a.subject}
                </span>
                <span className="badge badge-success">{a.status}</span>
              </div>
            ))
          )}
        </div>
      </div>

      <div className="dashboard-pair">
        <QuickLookupCard />
        <div className="card dashboard-card">
          <h3>Live Activity Feed</h3>
          {feed === null ? (
            <p className="muted">No recent activity</p>
          ) : (
            feed.map((f, i) => (
              <div key={i} className="feed-row">
                <span className="feed-dot" style={{ background: f.dot }} />
                <div>
                  <div>{f.title}</div>
                  <small className="muted">{f.time}</small>
                </div>
              </div>
            ))
          )}
        </div>
      </div>

      {lowStock.length > 0 && (
        <div className="card dashboard-card">
          <h3>⚠️ Low Stock Alerts</h3>
          <table className="data-table">
            <thead>
              <tr>
                <th>Item</th>
                <th>Category</th>
                <th>Stock</th>
                <th>Reorder Level</th>
              </tr>
            </thead>
            <tbody>
              {lowStock.map((item, i) => (
                <tr key={i}>
                  <td>{item.name}</td>
                  <td>{item.category}</td>
                  <td>
                    <span className="badge badge-danger">{item.quantity_in_stock}</span>
                  </td>
                  <td>{item.reorder_level}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      <ClassPerformanceCard classes={classes.data ?? []} streams={streams.data ?? []} />
    </PageFrame>
  );
}

import { useEffect, useMemo, useState } from 'react';
import { DeleteDisciplineCase, ListDisciplineCases, ListStudents, NotifyGuardian, ResolveDisciplineCase } from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { useLoad } from '../../components/useLoad';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { SearchBox } from '../../components/SearchBox';
import { useSession } from '../../session/SessionContext';
import type { DisciplineCase } from '../../bridge';
import { CaseForm } from './CaseForm';
import { ALL_TYPES, caseStats, incidentDate, severityLabel, studentOf, TYPE_COLOURS, visibleCases } from './vocabulary';
import './discipline.css';

/** The form panel: closed, a new case, or the case being edited. */
type FormState = { editing: DisciplineCase | null; key: number } | null;

export function DisciplineScreen() {
  const { hasPermission } = useSession();
  const canAct = hasPermission('students', 'create');
  const [typeFilter, setTypeFilter] = useState('all');
  const [search, setSearch] = useState('');
  const [form, setForm] = useState<FormState>(null);

  const records = useLoad(() => Promise.all([ListDisciplineCases(0), ListStudents(1, '', '', '')]), []);
  const cases = records.data?.[0] ?? [];
  const students = records.data?.[1]?.students ?? [];
  const loading = records.loading && !records.data;
  const load = records.reload;
  useEffect(() => {
    if (records.error !== null) showAlert(errorMessage(records.error, 'Failed to load discipline records'));
  }, [records.error]);

  const byId = useMemo(() => new Map(students.map((s) => [s.id, s])), [students]);
  const shown = visibleCases(cases, byId, typeFilter, search);
  const stats = caseStats(cases);

  // Each confirmed row action: ask, call, reload; a failure names the action.
  const act = async (question: string, run: () => Promise<unknown>, failure: string) => {
    if (!askConfirm(question)) return;
    try {
      await run();
      await load();
    } catch (err) {
      showAlert(errorMessage(err, failure));
    }
  };

  const openForm = (editing: DisciplineCase | null) => setForm({ editing, key: Date.now() });
  const frame = (content: React.ReactNode) => (
    <PageFrame
      title="Discipline & Merit"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Discipline & Merit' }]}
      actions={
        canAct && (
          <button type="button" className="btn btn-primary" onClick={() => openForm(null)}>
            + Record Case
          </button>
        )
      }
    >
      {content}
    </PageFrame>
  );

  if (loading) return frame(<LoadingIndicator />);

  return frame(
    <>
      <div className="stat-grid">
        <StatCard icon="📋" label="Total Incidents" value={stats.total} />
        <StatCard icon="⚠️" label="Unresolved" value={stats.unresolved} />
        <StatCard icon="🏆" label="Merits / Awards" value={stats.merits} />
        <StatCard icon="📅" label="Current Term" value={stats.currentTerm} />
      </div>

      {form && (
        <CaseForm
          key={form.key}
          editing={form.editing}
          students={students}
          onClose={() => setForm(null)}
          onSaved={() => {
            setForm(null);
            void load();
          }}
        />
      )}

      <div className="toolbar">
        <select aria-label="Type filter" value={typeFilter} onChange={(e) => setTypeFilter(e.target.value)}>
          <option value="all">All Types</option>
          {ALL_TYPES.map((t) => (
            <option key={t}>{t}</option>
          ))}
        </select>
        <SearchBox value={search} onChange={setSearch} placeholder="Search student or description..." />
        <span className="muted record-count">{shown.length} records</span>
      </div>

      {shown.length === 0 ? (
        <EmptyState icon="⚖️" title="No discipline records" message="Create a merit, demerit, or discipline case to get started." />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead>
              <tr>
                <th>Student</th>
                <th>Type</th>
                <th>Severity</th>
                <th>Category</th>
                <th>Date</th>
                <th>Term</th>
                <th>Description</th>
                <th>Action</th>
                <th>Status</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {shown.map((c) => (
                <tr key={c.id}>
                  <td>{studentOf(c, byId).name || `Student #${c.student_id}`}</td>
                  <td>
                    <span className="badge" style={{ color: TYPE_COLOURS[c.type] ?? TYPE_COLOURS.Other, background: 'var(--bg-hover)' }}>
                      {c.type}
                    </span>
                  </td>
                  <td>{severityLabel(c.severity)}</td>
                  <td>{c.category || '-'}</td>
                  <td>{incidentDate(c.incident_date)}</td>
                  <td>{c.term ? `Term ${c.term}` : '-'}</td>
                  <td>{c.description}</td>
                  <td>{c.action_taken || '-'}</td>
                  <td>
                    <span className={`badge ${c.resolved ? 'badge-success' : 'badge-warning'}`}>{c.resolved ? 'Resolved' : 'Open'}</span>
                  </td>
                  <td className="row-actions">
                    {canAct && (
                      <>
                        {!c.resolved && (
                          <>
                            <button type="button" className="btn btn-secondary btn-sm" onClick={() => openForm(c)}>
                              Edit
                            </button>
                            <button
                              type="button"
                              className="btn btn-secondary btn-sm"
                              onClick={() => act('Mark this case as resolved?', () => ResolveDisciplineCase(c.id), 'Failed to resolve case')}
                            >
                              Resolve
                            </button>
                          </>
                        )}
                        {!c.resolved && c.severity === 'high' && !c.guardian_notified && (
                          <button
                            type="button"
                            className="btn btn-secondary btn-sm"
                            onClick={() => act("Send an SMS notification to the student's guardian?", () => NotifyGuardian(c.id), 'Failed to notify guardian')}
                          >
                            📱 Notify
                          </button>
                        )}
                        {c.guardian_notified && <span className="muted">📱 Sent</span>}
                        <button
                          type="button"
                          className="btn btn-danger btn-sm"
                          title="Delete"
                          onClick={() =>
                            act('Are you sure you want to delete this case? This action cannot be undone.', () => DeleteDisciplineCase(c.id), 'Failed to delete case')
                          }
                        >
                          🗑️
                        </button>
                      </>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </>,
  );
}

function StatCard({ icon, label, value }: { icon: string; label: string; value: number }) {
  return (
    <div className="card stat-card">
      <span className="stat-icon">{icon}</span>
      <div>
        <div className="stat-value">{value}</div>
        <div className="stat-label">{label}</div>
      </div>
    </div>
  );
}

// The server's log of who did what, filtered and paged by the server.
import { Fragment, useState } from 'react';
import { ListAuditLogs } from '../../bridge';
import type { AuditLog } from '../../bridge';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import '../accounting/accounting.css';

const ACTION_COLOURS: Record<string, string> = {
  create: '#10b981',
  update: '#38bdf8',
  delete: '#ef4444',
  login: '#1e40af',
  logout: '#6b7280',
  export: '#f59e0b',
};
const ACTIONS = ['create', 'update', 'delete', 'login', 'logout', 'export'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const LONG_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const pad = (n: number) => String(n).padStart(2, '0');

/** "05 Mar 2026, 14:07" (or with the full month and seconds) in local time; "–" when missing. */
export function auditTime(text: string, long = false): string {
  const when = new Date(text);
  if (!text || Number.isNaN(when.getTime())) return '–';
  const day = `${pad(when.getDate())} ${(long ? LONG_MONTHS : MONTHS)[when.getMonth()]} ${when.getFullYear()}`;
  return `${day}, ${pad(when.getHours())}:${pad(when.getMinutes())}${long ? `:${pad(when.getSeconds())}` : ''}`;
}

function ActionBadge({ action }: { action: string }) {
  const colour = ACTION_COLOURS[action] ?? '#6b7280';
  return <span className="acc-badge" style={{ color: colour, background: `${colour}22` }}>{action}</span>;
}

interface Filters {
  staffId: string;
  entityType: string;
  action: string;
  dateFrom: string;
  dateTo: string;
  search: string;
}
const NO_FILTERS: Filters = { staffId: '', entityType: '', action: '', dateFrom: '', dateTo: '', search: '' };

export function AuditTrailScreen() {
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const [page, setPage] = useState(1);
  const [open, setOpen] = useState<number | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const f = filters;
  const loaded = useLoad(() => ListAuditLogs(f.staffId, f.entityType, f.action, f.dateFrom, f.dateTo, f.search, page), [
    f.staffId, f.entityType, f.action, f.dateFrom, f.dateTo, f.search, page,
  ]);
  const reply = loaded.data ?? null;
  const logs = reply?.logs ?? [];
  const totalPages = reply?.total_pages || 1;
  const set = (change: Partial<Filters>) => {
    setDismissed(false);
    setFilters({ ...filters, ...change });
  };
  const search = () => {
    setPage(1);
    void loaded.reload();
  };
  const error = !dismissed && loaded.error !== null ? loaded.error || 'Failed to load audit logs' : '';

  if (loaded.data === undefined && loaded.loading)
    return (
      <PageFrame title="Audit Trail">
        <LoadingIndicator />
      </PageFrame>
    );

  return (
    <PageFrame title="Audit Trail" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Audit Trail' }]}>
      <h2>Audit Trail</h2>
      <p className="muted">System activity logs · {reply?.total ?? 0} records</p>
      {error && (
        <p className="error-text" role="alert">
          {error}{' '}
          <button type="button" className="link-button" aria-label="Dismiss" onClick={() => setDismissed(true)}>✕</button>
        </p>
      )}
      <div className="card">
        <div className="acc-seg">
          <label>
            Staff
            <select aria-label="Staff" value={f.staffId} onChange={(e) => set({ staffId: e.target.value })}>
              <option value="">All staff</option>
              {(reply?.staff_list ?? []).map((s) => <option key={s.id} value={String(s.id)}>{s.name}</option>)}
            </select>
          </label>
          <label>
            Entity
            <select aria-label="Entity" value={f.entityType} onChange={(e) => set({ entityType: e.target.value })}>
              <option value="">All types</option>
              {(reply?.entity_types ?? []).map((t) => <option key={t}>{t}</option>)}
            </select>
          </label>
          <label>
            Action
            <select aria-label="Action" value={f.action} onChange={(e) => set({ action: e.target.value })}>
              <option value="">All actions</option>
              {ACTIONS.map((a) => <option key={a} value={a}>{a.charAt(0).toUpperCase() + a.slice(1)}</option>)}
            </select>
          </label>
          <label>From<input type="date" value={f.dateFrom} onChange={(e) => set({ dateFrom: e.target.value })} /></label>
          <label>To<input type="date" value={f.dateTo} onChange={(e) => set({ dateTo: e.target.value })} /></label>
          <button type="button" className="btn btn-primary" onClick={search}>Search</button>
        </div>
        <div className="acc-seg">
          <input
            type="search"
            aria-label="Search"
            placeholder="Search by staff name or details…"
            value={f.search}
            onChange={(e) => set({ search: e.target.value })}
            onKeyDown={(e) => e.key === 'Enter' && search()}
          />
          <span>Page {page} of {totalPages}</span>
          <button type="button" className="btn btn-secondary btn-sm" aria-label="Previous page" disabled={page <= 1} onClick={() => setPage(page - 1)}>←</button>
          <button type="button" className="btn btn-secondary btn-sm" aria-label="Next page" disabled={page >= totalPages} onClick={() => setPage(page + 1)}>→</button>
        </div>
      </div>
      <div className="card table-card audit-table-wrap">
        <table className="data-table">
          <thead><tr><th>#</th><th>Staff</th><th>Action</th><th>Entity</th><th>Entity ID</th><th>Details</th><th>IP Address</th><th>Date/Time</th></tr></thead>
          <tbody>
            {logs.length === 0 && <tr><td colSpan={8}>No audit logs found</td></tr>}
            {logs.map((l: AuditLog) => (
              <Fragment key={l.id}>
                <tr className="audit-row" onClick={() => setOpen(open === l.id ? null : l.id)}>
                  <td>{l.id}</td>
                  <td>{l.staff_name || `#${l.staff_id}`}</td>
                  <td><ActionBadge action={l.action} /></td>
                  <td>{l.entity_type}</td>
                  <td>{l.entity_id || '–'}</td>
                  <td className="ellipsis" style={{ maxWidth: 300 }}>{l.details || '–'}</td>
                  <td>{l.ip_address || '–'}</td>
                  <td>{auditTime(l.created_at)}</td>
                </tr>
                {open === l.id && (
                  <tr>
                    <td colSpan={8}>
                      <div className="card">
                        <h4>Details</h4>
                        <p><strong>Staff:</strong> {l.staff_name || `Staff #${l.staff_id}`}</p>
                        <p><strong>Action:</strong> <ActionBadge action={l.action} /></p>
                        <p><strong>Entity:</strong> {l.entity_type} #{l.entity_id}</p>
                        <p><strong>IP Address:</strong> {l.ip_address || '–'}</p>
                        <p><strong>Details</strong></p>
                        <div className="audit-details">{l.details || 'No details'}</div>
                        <p><strong>Timestamp:</strong> {auditTime(l.created_at, true)}</p>
                      </div>
                    </td>
                  </tr>
                )}
              </Fragment>
            ))}
          </tbody>
        </table>
      </div>
    </PageFrame>
  );
}

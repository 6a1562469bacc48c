import { useEffect, useRef, useState } from 'react';
import { DeletePermissionOverride, type PermissionOverride, type Role, type StaffMember } from '../../bridge';
import { askConfirm, errorMessage } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { SearchBox } from '../../components/SearchBox';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { ACTIONS, MODULES, displayName, readRolePermissions } from './access';
import { AssignRoleDialog, EditPermissionsDialog, GrantOverrideDialog, ResetPasswordDialog, StaffMemberDialog } from './AccessDialogs';
import { EffectiveAccess } from './EffectiveAccess';
import { loadStaffLists } from './staffLoads';
import { useSearchText } from './useSearchParam';
import './staff.css';

type OpenDialog =
  | { kind: 'member'; editing: StaffMember | null }
  | { kind: 'password'; member: StaffMember }
  | { kind: 'role'; member: StaffMember }
  | { kind: 'permissions'; role: Role }
  | { kind: 'override' }
  | null;

const NOTICE_MS = 4000;

export function UsersAccessScreen() {
  const { hasPermission, refreshPermissions } = useSession();
  const { data, loading, reload } = useLoad(() => loadStaffLists(true), []);
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [notice, setNotice] = useState<{ text: string; ok: boolean } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const report = (text: string, ok: boolean) => {
    clearTimeout(timer.current);
    setNotice({ text, ok });
    timer.current = setTimeout(() => setNotice(null), NOTICE_MS);
  };
  const close = () => setDialog(null);
  // Rights may have changed for the signed-in user too: their menu follows at once.
  const done = () => {
    close();
    void reload();
    refreshPermissions().catch(() => {});
  };
  const noticeLine = notice && (
    <div className={`alert-box ${notice.ok ? 'alert-success' : 'alert-danger'}`} role="status">
      {notice.text}
    </div>
  );
  const common = { notice: noticeLine, report, onClose: close, onDone: done };

  if (loading && !data)
    return (
      <PageFrame title="Users & Access">
        <LoadingIndicator />
      </PageFrame>
    );
  const { staff, roles, overrides } = data ?? { staff: [], roles: [], overrides: [] };
  const canEdit = hasPermission('rbac', 'edit');

  const removeOverride = async (o: PermissionOverride) => {
    if (!askConfirm('Delete this permission override?')) return;
    try {
      await DeletePermissionOverride(o.id);
      report('✓ Override deleted', true);
      done();
    } catch (err) {
      report(errorMessage(err, 'Failed to delete override'), false);
    }
  };

  return (
    <PageFrame title="Users & Access" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Users & Access' }]}>
      <div className="section-title-row">
        <div>
          <h2>Users & Access Control</h2>
          <p className="muted">Manage staff roles, permissions, and school access</p>
        </div>
        {hasPermission('rbac', 'create') && (
          <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'member', editing: null })}>
            <span aria-hidden="true">+</span> Add Staff Member
          </button>
        )}
      </div>
      {!dialog && noticeLine}

      <StaffTable staff={staff} canEdit={canEdit} open={setDialog} />
      <RoleMatrix roles={roles} canEdit={canEdit} onEdit={(role) => setDialog({ kind: 'permissions', role })} />
      <EffectiveAccess staff={staff} />
      {canEdit && (
        <div className="card">
          <div className="section-title-row">
            <div>
              <h3>🔑 Permission Overrides</h3>
              <p className="muted">Temporary permission grants for staff members</p>
            </div>
            {hasPermission('rbac', 'create') && (
              <button type="button" className="btn btn-secondary" onClick={() => setDialog({ kind: 'override' })}>
                + Grant Override
              </button>
            )}
          </div>
          <table className="data-table overrides-table">
            <thead>
              <tr>
                <th>Staff Member</th>
                <th>Module</th>
                <th>Action</th>
                <th>Allowed</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {overrides.length === 0 ? (
                <tr>
                  <td colSpan={5}>No active permission overrides</td>
                </tr>
              ) : (
                overrides.map((o) => (
                  <tr key={o.id}>
                    <td>{staff.find((m) => m.id === o.staff_id)?.name ?? `Staff #${o.staff_id}`}</td>
                    <td>{displayName(o.module)}</td>
                    <td>{o.action}</td>
                    <td>
                      {o.allowed ? 'Allowed' : 'Denied'}
                      {o.expires_at && <span className="muted"> until {o.expires_at}</span>}
                    </td>
                    <td>
                      {hasPermission('rbac', 'delete') && (
                        <button type="button" className="icon-button" title="Delete" aria-label="Delete" onClick={() => void removeOverride(o)}>
                          🗑
                        </button>
                      )}
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </div>
      )}

      {dialog?.kind === 'member' && <StaffMemberDialog {...common} editing={dialog.editing} staff={staff} roles={roles} />}
      {dialog?.kind === 'password' && <ResetPasswordDialog {...common} member={dialog.member} />}
      {dialog?.kind === 'role' && <AssignRoleDialog {...common} member={dialog.member} roles={roles} />}
      {dialog?.kind === 'permissions' && <EditPermissionsDialog {...common} role={dialog.role} />}
      {dialog?.kind === 'override' && <GrantOverrideDialog {...common} staff={staff} />}
    </PageFrame>
  );
}

function StaffTable({ staff, canEdit, open }: { staff: StaffMember[]; canEdit: boolean; open: (d: OpenDialog) => void }) {
  const [search, setSearch] = useSearchText();
  const [role, setRole] = useState('');
  const roleNames = [...new Set(staff.map((m) => m.role).filter(Boolean))].sort();
  const needle = search.toLowerCase();
  const shown = staff.filter(
    (m) => (m.name.toLowerCase().includes(needle) || m.email.toLowerCase().includes(needle)) && (!role || m.role === role),
  );
  const icon = (label: string, glyph: string, dialog: OpenDialog) => (
    <button type="button" className="icon-button" title={label} aria-label={label} disabled={!canEdit} onClick={() => open(dialog)}>
      {glyph}
    </button>
  );
  return (
    <div className="card">
      <div className="toolbar">
        <SearchBox value={search} onChange={setSearch} placeholder="Search staff members..." />
        <select aria-label="Role filter" value={role} onChange={(e) => setRole(e.target.value)}>
          <option value="">All Roles</option>
          {roleNames.map((name) => (
            <option key={name} value={name}>
              {displayName(name)}
            </option>
          ))}
        </select>
      </div>
      <table className="data-table staff-table">
        <thead>
          <tr>
            <th>Name</th>
            <th>Role</th>
            <th>Email</th>
            <th>Phone</th>
            <th>Status</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody>
          {shown.length === 0 ? (
            <tr>
              <td colSpan={6}>No staff members found</td>
            </tr>
          ) : (
            shown.map((m) => (
              <tr key={m.id}>
                <td>{m.name}</td>
                <td>{displayName(m.role)}</td>
                <td>{m.email || '—'}</td>
                <td>{m.phone || '—'}</td>
                <td>{m.is_active ? 'Active' : 'Inactive'}</td>
                <td className="row-actions">
                  {icon('Edit', '✎', { kind: 'member', editing: m })}
                  {icon('Reset Password', '🔑', { kind: 'password', member: m })}
                  {icon('Assign Role', '🛡', { kind: 'role', member: m })}
                </td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}

function RoleMatrix({ roles, canEdit, onEdit }: { roles: Role[]; canEdit: boolean; onEdit: (role: Role) => void }) {
  const rights = roles.map((r) => readRolePermissions(r.permissions));
  return (
    <div className="card">
      <h3>🛡 Role Permissions Matrix</h3>
      <p className="muted">Toggle permissions per role and module</p>
      <div className="matrix-scroll">
        <table className="data-table role-matrix">
          <thead>
            <tr>
              <th>Module</th>
              {roles.map((r) => (
                <th key={r.id}>
                  <div>{r.name}</div>
                  <div className="muted">V · C · E · D</div>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {MODULES.map((module) => (
              <tr key={module}>
                <td>{module.replace(/_/g, ' ')}</td>
                {rights.map((byModule, i) => (
                  <td key={roles[i].id}>
                    {ACTIONS.map((a) => (
                      <span key={a.action} title={a.label} className={byModule.get(module)?.[a.flag] ? 'right-on' : 'right-off'}>
                        {a.letter}
                      </span>
                    ))}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {canEdit && (
        <>
          <p className="hint">ℹ To edit role permissions, select a role below and toggle the permissions.</p>
          <div className="button-row">
            {roles.map((r) => (
              <button key={r.id} type="button" className="btn btn-secondary btn-sm" onClick={() => onEdit(r)}>
                ✎ Edit {r.name}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}

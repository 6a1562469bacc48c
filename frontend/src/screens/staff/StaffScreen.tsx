import { useState } from 'react';
import { AssignStaffRole, CreateStaff, ResetStaffPassword, UpdateStaff, type Role, type StaffMember } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { SearchBox } from '../../components/SearchBox';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { displayName } from './access';
import { createdWithoutPassword, loadStaffLists } from './staffLoads';
import { useSearchText } from './useSearchParam';
import './staff.css';

type OpenDialog =
  | { kind: 'form'; editing: StaffMember | null }
  | { kind: 'password'; member: StaffMember }
  | { kind: 'role'; member: StaffMember }
  | null;

const matches = (member: StaffMember, text: string) => {
  const needle = text.toLowerCase();
  return [member.name, member.email, member.role].some((v) => (v ?? '').toLowerCase().includes(needle));
};

export function StaffScreen() {
  const { hasPermission } = useSession();
  const { data, loading, reload } = useLoad(() => loadStaffLists(false), []);
  const [search, setSearch] = useSearchText();
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [notice, setNotice] = useState('');
  const staff = data?.staff ?? [];
  const roles = data?.roles ?? [];
  const shown = staff.filter((m) => matches(m, search));
  const canEdit = hasPermission('rbac', 'edit');
  const close = () => setDialog(null);
  const saved = () => {
    close();
    void reload();
  };

  return (
    <PageFrame
      title={`Staff (${shown.length})`}
      actions={
        hasPermission('rbac', 'create') && (
          <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'form', editing: null })}>
            + Add Staff
          </button>
        )
      }
    >
      {notice && <div className="alert-box alert-warning" role="status">{notice}</div>}
      <div className="toolbar">
        <SearchBox value={search} onChange={setSearch} placeholder="Search by name, email, or role..." />
      </div>
      {loading && !data ? (
        <LoadingIndicator />
      ) : staff.length === 0 ? (
        <EmptyState icon="👥" title="No staff members" message="Add your first staff member" />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead>
              <tr>
                <th>Name</th>
                <th>Email</th>
                <th>Role</th>
                <th>Status</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((m) => (
                <tr key={m.id}>
                  <td>{m.name}</td>
                  <td>{m.email}</td>
                  <td>
                    <span className="badge badge-info">{m.role}</span>
                  </td>
                  <td>{m.is_active ? 'Active' : 'Inactive'}</td>
                  <td className="row-actions">
                    {canEdit && (
                      <>
                        <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'form', editing: m })}>
                          Edit
                        </button>
                        <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'password', member: m })}>
                          Change Password
                        </button>
                        <button type="button" className="btn btn-secondary btn-sm" onClick={() => setDialog({ kind: 'role', member: m })}>
                          Assign Role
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

      {dialog?.kind === 'form' && (
        <StaffFormDialog
          editing={dialog.editing}
          roles={roles}
          onClose={close}
          onSaved={(reply, name) => {
            setNotice(createdWithoutPassword(reply) ? `${name} has no password yet: use "Change Password" before they can sign in.` : '');
            saved();
          }}
        />
      )}
      {dialog?.kind === 'password' && <ChangePasswordDialog member={dialog.member} onClose={close} />}
      {dialog?.kind === 'role' && <AssignRoleDialog member={dialog.member} roles={roles} onClose={close} onSaved={saved} />}
    </PageFrame>
  );
}

/** A role choice valued by the stored name and captioned in display form. */
export function RoleOptions({ roles }: { roles: Role[] }) {
  return (
    <>
      {roles.map((r) => (
        <option key={r.id} value={r.name}>
          {displayName(r.name)}
        </option>
      ))}
    </>
  );
}

function useAction() {
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await action();
    } catch (err) {
      setError(errorMessage(err, 'Failed'));
    } finally {
      setBusy(false);
    }
  };
  return { error, busy, run };
}

function Banner({ error }: { error: string }) {
  return error ? (
    <div className="alert-box alert-danger" role="alert">
      {error}
    </div>
  ) : null;
}

function StaffFormDialog({
  editing,
  roles,
  onClose,
  onSaved,
}: {
  editing: StaffMember | null;
  roles: Role[];
  onClose: () => void;
  onSaved: (reply: unknown, name: string) => void;
}) {
  const [form, setForm] = useState({
    name: editing?.name ?? '',
    email: editing?.email ?? '',
    phone: editing?.phone ?? '',
    role: editing?.role ?? '',
    password: '',
  });
  const { error, busy, run } = useAction();
  const field = (key: keyof typeof form) => ({
    value: form[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement | HTMLSelectElement>) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  const save = () =>
    run(async () => {
      const { password, ...details } = form;
      if (editing) {
        await UpdateStaff(editing.id, details);
        onSaved(null, form.name);
      } else {
        onSaved(await CreateStaff({ ...details, password }), form.name);
      }
    });

  return (
    <Dialog
      open
      onClose={onClose}
      title={editing ? 'Edit Staff Details' : 'Add Staff'}
      footer={
        <button type="button" className="btn btn-primary" disabled={busy} onClick={save}>
          {busy ? 'Saving...' : 'Save'}
        </button>
      }
    >
      <Banner error={error} />
      <label>
        Name
        <input {...field('name')} />
      </label>
      <label>
        Email
        <input type="email" {...field('email')} />
      </label>
      <label>
        Phone
        <input {...field('phone')} />
      </label>
      {!editing && (
        <>
          <label>
            Role
            <select {...field('role')}>
              <option value="">Select Role</option>
              <RoleOptions roles={roles} />
            </select>
          </label>
          <label>
            Initial Password
            <input type="password" autoComplete="new-password" {...field('password')} />
          </label>
        </>
      )}
    </Dialog>
  );
}

function ChangePasswordDialog({ member, onClose }: { member: StaffMember; onClose: () => void }) {
  const [password, setPassword] = useState('');
  const { error, busy, run } = useAction();
  const change = () =>
    run(async () => {
      await ResetStaffPassword(member.id, { password });
      onClose();
      showAlert('Password reset successfully');
    });
  return (
    <Dialog
      open
      onClose={onClose}
      title={`Change Password for ${member.name}`}
      footer={
        <button type="button" className="btn btn-primary" disabled={busy} onClick={change}>
          Change Password
        </button>
      }
    >
      <Banner error={error} />
      <label>
        New Password
        <input type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />
      </label>
    </Dialog>
  );
}

function AssignRoleDialog({ member, roles, onClose, onSaved }: { member: StaffMember; roles: Role[]; onClose: () => void; onSaved: () => void }) {
  const [role, setRole] = useState(member.role);
  const { error, busy, run } = useAction();
  const assign = () =>
    run(async () => {
      const chosen = roles.find((r) => r.name === role);
      if (!chosen) throw new Error('Select a role');
      await AssignStaffRole(member.id, chosen.id);
      onSaved();
    });
  return (
    <Dialog
      open
      onClose={onClose}
      title={`Assign Role to ${member.name}`}
      footer={
        <button type="button" className="btn btn-primary" disabled={busy} onClick={assign}>
          Assign Role
        </button>
      }
    >
      <Banner error={error} />
      <label>
        Role
        <select value={role} onChange={(e) => setRole(e.target.value)}>
          <option value="">Select Role</option>
          <RoleOptions roles={roles} />
        </select>
      </label>
    </Dialog>
  );
}

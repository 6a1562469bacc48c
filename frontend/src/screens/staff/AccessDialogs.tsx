// The dialogs of the Users & Access screen. Each reports through `report`
// (the screen's notice line) and stays open with what was typed on failure.
import { useState, type ReactNode } from 'react';
import {
  AssignStaffRole,
  CreatePermissionOverride,
  CreateStaff,
  ResetStaffPassword,
  UpdateRolePermissions,
  UpdateStaff,
  type JsonValue,
  type Role,
  type StaffMember,
} from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { errorMessage } from '../../components/feedback';
import { ACTIONS, MODULES, displayName, permissionRows, readRolePermissions, type Flag } from './access';
import { createdWithoutPassword } from './staffLoads';

export interface Report {
  (text: string, ok: boolean): void;
}

interface Common {
  notice: ReactNode;
  report: Report;
  onClose: () => void;
  onDone: () => void;
}

/** Runs a dialog's action: success reports and finishes, failure reports its message or the fallback. */
function useSubmit({ report, onDone }: Pick<Common, 'report' | 'onDone'>) {
  const [busy, setBusy] = useState(false);
  const submit = async (action: () => Promise<string>, fallback: string) => {
    setBusy(true);
    try {
      const done = await action();
      report(done, true);
      onDone();
    } catch (err) {
      report(errorMessage(err, fallback), false);
    } finally {
      setBusy(false);
    }
  };
  return { busy, submit };
}

function Footer({ busy, label, busyLabel, onClick, onClose }: { busy: boolean; label: string; busyLabel: string; onClick: () => void; onClose: () => void }) {
  return (
    <>
      <button type="button" className="btn btn-secondary" onClick={onClose}>
        Cancel
      </button>
      <button type="button" className="btn btn-primary" disabled={busy} onClick={onClick}>
        {busy ? busyLabel : label}
      </button>
    </>
  );
}

/** Role names for the staff form: those the staff hold (sorted), then the other roles. */
export function roleChoices(staff: StaffMember[], roles: Role[]): string[] {
  const held = [...new Set(staff.map((m) => m.role).filter(Boolean))].sort();
  return [...held, ...roles.map((r) => r.name).filter((name) => !held.includes(name))];
}

export function StaffMemberDialog({ editing, staff, roles, notice, report, onClose, onDone }: Common & { editing: StaffMember | null; staff: StaffMember[]; roles: Role[] }) {
  const [form, setForm] = useState({ name: editing?.name ?? '', email: editing?.email ?? '', phone: editing?.phone ?? '', role: editing?.role ?? '' });
  const { busy, submit } = useSubmit({ report, onDone });
  const field = (key: keyof typeof form) => ({
    value: form[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement | HTMLSelectElement>) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  const save = () => {
    if (editing) {
      void submit(async () => {
        await UpdateStaff(editing.id, form);
        return '✓ Staff member updated';
      }, 'Failed to update staff');
      return;
    }
    if (!form.name || !form.email || !form.role) return;
    void submit(async () => {
      const reply = await CreateStaff(form);
      return createdWithoutPassword(reply)
        ? `✓ Staff member created. ${form.name} has no password yet: use "Reset Password" before they can sign in.`
        : '✓ Staff member created';
    }, 'Failed to create staff');
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title={editing ? 'Edit Staff Member' : 'Add Staff Member'}
      footer={<Footer busy={busy} label={editing ? 'Update Staff' : 'Create Staff'} busyLabel="Saving..." onClick={save} onClose={onClose} />}
    >
      {notice}
      <label>
        Full Name *
        <input required {...field('name')} />
      </label>
      <label>
        Email *
        <input type="email" required {...field('email')} />
      </label>
      <label>
        Phone
        <input {...field('phone')} />
      </label>
      <label>
        Role *
        <select {...field('role')}>
          {!editing && <option value="">Select role...</option>}
          {roleChoices(staff, roles).map((name) => (
            <option key={name} value={name}>
              {displayName(name)}
            </option>
          ))}
        </select>
      </label>
    </Dialog>
  );
}

/** The reset form's own checks, in order; empty when the password may be sent. */
export function passwordProblem(password: string, confirm: string): string {
  if (password !== confirm) return 'Passwords do not match';
  if (password.length < 6) return 'Password must be at least 6 characters';
  return '';
}

export function ResetPasswordDialog({ member, notice, report, onClose, onDone }: Common & { member: StaffMember }) {
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const { busy, submit } = useSubmit({ report, onDone });
  const reset = () => {
    const problem = passwordProblem(password, confirm);
    if (problem) return report(problem, false);
    void submit(async () => {
      await ResetStaffPassword(member.id, { password });
      return '✓ Password reset successfully';
    }, 'Failed to reset password');
  };
  return (
    <Dialog open onClose={onClose} title="Reset Password" footer={<Footer busy={busy} label="Reset Password" busyLabel="Resetting..." onClick={reset} onClose={onClose} />}>
      {notice}
      <p>Reset password for {member.name}</p>
      <label>
        New Password *
        <input type="password" autoComplete="new-password" placeholder="Min. 6 characters" value={password} onChange={(e) => setPassword(e.target.value)} />
      </label>
      <label>
        Confirm Password *
        <input type="password" autoComplete="new-password" placeholder="Repeat password" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
      </label>
    </Dialog>
  );
}

export function AssignRoleDialog({ member, roles, notice, report, onClose, onDone }: Common & { member: StaffMember; roles: Role[] }) {
  const [roleId, setRoleId] = useState(roles.find((r) => r.name === member.role)?.id ?? 0);
  const { busy, submit } = useSubmit({ report, onDone });
  const assign = () => {
    if (!roleId) return;
    void submit(async () => {
      await AssignStaffRole(member.id, roleId);
      return '✓ Role assigned';
    }, 'Failed to assign role');
  };
  return (
    <Dialog open onClose={onClose} title="Assign RBAC Role" footer={<Footer busy={busy} label="Assign Role" busyLabel="Assigning..." onClick={assign} onClose={onClose} />}>
      {notice}
      <p>Assign permission role for {member.name}</p>
      <label>
        Select Role *
        <select value={roleId} onChange={(e) => setRoleId(Number(e.target.value))}>
          <option value={0}>Select role...</option>
          {roles.map((r) => (
            <option key={r.id} value={r.id}>
              {r.name} — {r.description}
            </option>
          ))}
        </select>
      </label>
    </Dialog>
  );
}

export function EditPermissionsDialog({ role, notice, report, onClose, onDone }: Common & { role: Role }) {
  const [rights, setRights] = useState(() => readRolePermissions(role.permissions));
  const { busy, submit } = useSubmit({ report, onDone });
  const rows = permissionRows(rights);
  const toggle = (module: string, flag: Flag) =>
    setRights((current) => {
      const next = new Map(current);
      const row = rows.find((r) => r.module === module)!;
      next.set(module, { can_view: row.can_view, can_create: row.can_create, can_edit: row.can_edit, can_delete: row.can_delete, [flag]: !row[flag] });
      return next;
    });
  const save = () =>
    submit(async () => {
      await UpdateRolePermissions(role.id, rows as unknown as JsonValue);
      return '✓ Permissions saved';
    }, 'Failed to save permissions');
  return (
    <Dialog
      open
      onClose={onClose}
      width={680}
      title={`Edit Permissions — ${role.name}`}
      footer={<Footer busy={busy} label="Save Permissions" busyLabel="Saving..." onClick={() => void save()} onClose={onClose} />}
    >
      {notice}
      <table className="data-table permission-editor">
        <thead>
          <tr>
            <th>Module</th>
            {ACTIONS.map((a) => (
              <th key={a.action}>{a.label}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.module}>
              <td>{displayName(row.module)}</td>
              {ACTIONS.map((a) => (
                <td key={a.action}>
                  <input type="checkbox" aria-label={`${row.module} ${a.action}`} checked={row[a.flag]} onChange={() => toggle(row.module, a.flag)} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </Dialog>
  );
}

export function GrantOverrideDialog({ staff, notice, report, onClose, onDone }: Common & { staff: StaffMember[] }) {
  const [form, setForm] = useState({ staffId: 0, module: '', action: 'view', allowed: true, until: '' });
  const { busy, submit } = useSubmit({ report, onDone });
  const grant = () => {
    if (!form.staffId || !form.module) return report('Please select staff member and module', false);
    const body: { [key: string]: JsonValue } = { staff_id: form.staffId, module: form.module, action: form.action, allowed: form.allowed };
    if (form.until) body.expires_at = form.until;
    void submit(async () => {
      await CreatePermissionOverride(body);
      return '✓ Permission override granted';
    }, 'Failed to grant override');
  };
  return (
    <Dialog open onClose={onClose} title="Grant Permission Override" footer={<Footer busy={busy} label="Grant Override" busyLabel="Granting..." onClick={grant} onClose={onClose} />}>
      {notice}
      <p>Temporarily override a staff member's permission for a specific module.</p>
      <label>
        Staff Member *
        <select value={form.staffId} onChange={(e) => setForm((f) => ({ ...f, staffId: Number(e.target.value) }))}>
          <option value={0}>Select staff member...</option>
          {staff.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name} ({displayName(m.role)})
            </option>
          ))}
        </select>
      </label>
      <label>
        Module *
        <select value={form.module} onChange={(e) => setForm((f) => ({ ...f, module: e.target.value }))}>
          <option value="">Select module...</option>
          {MODULES.map((m) => (
            <option key={m} value={m}>
              {displayName(m)}
            </option>
          ))}
        </select>
      </label>
      <label>
        Action *
        <select value={form.action} onChange={(e) => setForm((f) => ({ ...f, action: e.target.value }))}>
          {ACTIONS.map((a) => (
            <option key={a.action} value={a.action}>
              {a.action}
            </option>
          ))}
        </select>
      </label>
      <label>
        Access
        <select value={String(form.allowed)} onChange={(e) => setForm((f) => ({ ...f, allowed: e.target.value === 'true' }))}>
          <option value="true">Allowed</option>
          <option value="false">Denied</option>
        </select>
      </label>
      <label>
        Until (optional)
        <input type="date" value={form.until} onChange={(e) => setForm((f) => ({ ...f, until: e.target.value }))} />
      </label>
    </Dialog>
  );
}

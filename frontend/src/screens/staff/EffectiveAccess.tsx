// One member's resulting rights (role and overrides in force), read from the
// server, which applies the same rule as at the member's own gates.
import { useState } from 'react';
import { GetStaffPermissions, type StaffMember } from '../../bridge';
import { useLoad } from '../../components/useLoad';
import { ACTIONS, MODULES } from './access';

export function EffectiveAccess({ staff }: { staff: StaffMember[] }) {
  const [memberId, setMemberId] = useState(0);
  const { data, loading, error } = useLoad(() => GetStaffPermissions(memberId), [memberId], { enabled: memberId > 0 });
  const rights = new Map((memberId > 0 ? (data ?? []) : []).map((p) => [p.module, p]));
  return (
    <div className="card effective-access">
      <h3>👁 Effective Access</h3>
      <p className="muted">What one staff member may do: their role's rights with their overrides applied</p>
      <select aria-label="Effective access of" value={memberId} onChange={(e) => setMemberId(Number(e.target.value))}>
        <option value={0}>Select staff member...</option>
        {staff.map((m) => (
          <option key={m.id} value={m.id}>
            {m.name}
          </option>
        ))}
      </select>
      {error && <p className="error-text">{error}</p>}
      {memberId > 0 && !loading && !error && (
        <table className="data-table role-matrix">
          <thead>
            <tr>
              <th>Module</th>
              <th>V · C · E · D</th>
            </tr>
          </thead>
          <tbody>
            {MODULES.map((module) => (
              <tr key={module}>
                <td>{module.replace(/_/g, ' ')}</td>
                <td>
                  {ACTIONS.map((a) => (
                    <span key={a.action} title={a.label} className={rights.get(module)?.[a.flag] ? 'right-on' : 'right-off'}>
                      {a.letter}
                    </span>
                  ))}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

import { useEffect, useState, type FormEvent } from 'react';
import { GetMe, UpdatePassword, type MeResponse } from '../bridge';
import { Badge } from '../components/Badge';
import { errorMessage } from '../components/feedback';
import { LoadingIndicator } from '../components/Loading';
import { PageFrame } from '../components/PageFrame';
import { useSession } from '../session/SessionContext';

const MIN_PASSWORD = 6;
const FULL_ACCESS_ROLES = ['Principal', 'Admin', 'Owner'];
const ACTIONS = [
  ['can_view', 'view'],
  ['can_create', 'create'],
  ['can_edit', 'edit'],
  ['can_delete', 'delete'],
] as const;

const orDash = (text: string | number | null | undefined) => (text === undefined || text === null || text === '' ? '—' : text);

function Field({ label, value }: { label: string; value: React.ReactNode }) {
  return (
    <div className="detail-row">
      <span className="detail-label">{label}</span>
      <span className="detail-value">{value}</span>
    </div>
  );
}

export function ProfileScreen() {
  const session = useSession();
  const [me, setMe] = useState<MeResponse | null>(null);
  const [loading, setLoading] = useState(true);
  const [password, setPassword] = useState('');
  const [current, setCurrent] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let current = true;
    GetMe()
      .then((record) => current && setMe(record ?? null), () => {})
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, []);

  const person = me?.staff ?? session.user;
  const school = session.school;
  const permissions = me?.permissions ?? [];

  const savePassword = async (event: FormEvent) => {
    event.preventDefault();
    if (password.length < MIN_PASSWORD) {
      setMessage({ text: 'Password must be at least 6 characters', error: true });
      return;
    }
    setSaving(true);
    setMessage(null);
    try {
      // The server asks for the current password before changing one's own.
      await UpdatePassword({ staff_id: person?.id ?? 0, new_password: password, current_password: current });
      setMessage({ text: 'Password updated successfully', error: false });
      setPassword('');
      setCurrent('');
    } catch (err) {
      setMessage({ text: errorMessage(err, 'Failed to update password'), error: true });
    } finally {
      setSaving(false);
    }
  };

  if (loading) {
    return (
      <PageFrame title="Profile">
        <LoadingIndicator />
      </PageFrame>
    );
  }

  return (
    <PageFrame title="My Profile" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'My Profile' }]}>
      <div className="profile-column">
        <section className="card profile-identity">
          <div className="profile-avatar">{person?.name ? person.name.charAt(0) : '?'}</div>
          <div>
            <h2 className="profile-name">{person?.name || 'Unknown'}</h2>
            <div className="profile-role">{person?.role || 'Staff'}</div>
            <div className="badge-row">
              <Badge tone="info">{orDash(person?.email)}</Badge>
              {person?.phone && <Badge tone="success">{person.phone}</Badge>}
            </div>
          </div>
        </section>

        <div className="card-pair">
          <section className="card">
            <h3>School Information</h3>
            <Field label="School Name" value={orDash(school?.name)} />
            <Field label="County" value={orDash(school?.county)} />
            <Field label="Motto" value={orDash(school?.motto)} />
          </section>
          <section className="card">
            <h3>Account Details</h3>
            <Field label="User ID" value={orDash(person?.id)} />
            <Field label="Email" value={orDash(person?.email)} />
            <Field
              label="Status"
              value={person?.is_active === false ? <Badge tone="danger">Inactive</Badge> : <Badge tone="success">Active</Badge>}
            />
          </section>
        </div>

        <section className="card">
          <h3>Permissions</h3>
          {permissions.length > 0 ? (
            <div className="badge-row">
              {permissions.map((p, i) => {
                const allowed = ACTIONS.filter(([flag]) => p[flag]).map(([, action]) => action);
                return (
                  <Badge key={i} tone="info" small>
                    {p.module}: {allowed.length ? allowed.join(', ') : 'none'}
                  </Badge>
                );
              })}
            </div>
          ) : (
            <p className="muted">
              {FULL_ACCESS_ROLES.includes(person?.role ?? '') ? 'Full administrative access' : 'Standard role permissions'}
            </p>
          )}
        </section>

        <section className="card">
          <h3>🔒 Security Settings</h3>
          <form onSubmit={savePassword} noValidate>
            {message && (
              <div className={`alert-box ${message.error ? 'alert-danger' : 'alert-success'}`} role="alert">
                {message.error ? '⚠️' : '✅'} {message.text}
              </div>
            )}
            <label htmlFor="current-password">Current Password</label>
            <input
              id="current-password"
              type="password"
              required
              autoComplete="current-password"
              placeholder="Enter your current password"
              value={current}
              onChange={(event) => setCurrent(event.target.value)}
            />
            <label htmlFor="new-password">Update Password</label>
            <div className="password-field">
              <input
                id="new-password"
                type={showPassword ? 'text' : 'password'}
                required
                minLength={MIN_PASSWORD}
                placeholder="Enter new password (min 6 chars)"
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
              <button
                type="button"
                className="password-toggle"
                title={showPassword ? 'Hide password' : 'Show password'}
                onClick={() => setShowPassword(!showPassword)}
              >
                {showPassword ? '🙈' : '👁️'}
              </button>
            </div>
            <p className="hint">
              Password must be at least 6 characters long and will be updated across all your devices upon syncing.
            </p>
            <button type="submit" className="btn btn-primary" disabled={saving || password === '' || current === ''}>
              {saving ? 'Updating...' : 'Save New Password'}
            </button>
          </form>
        </section>
      </div>
    </PageFrame>
  );
}

import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
// Inline (a data: address): the card painted with index.html counts as drawn
// once its picture is, and a picture fetched from the window's files would
// hold that first paint for a round trip while the window starts up.
import logo from '../assets/logo.jpg?inline';
import { typedBeforeTakeover } from '../boot/takeover';
import { errorMessage } from '../components/feedback';
import { useSession } from '../session/SessionContext';

/** The school id as typed: decimal, leading digits only ("0012" is 12). */
export const readSchoolId = (text: string) => parseInt(text, 10);

function ServerSelector() {
  const { serverURL, updateServerURL } = useSession();
  const [open, setOpen] = useState(false);
  const [edited, setEdited] = useState(serverURL);

  const toggle = () => {
    if (!open) setEdited(serverURL);
    setOpen(!open);
  };
  const save = () => {
    setOpen(false);
    updateServerURL(edited).catch((err) => console.error('Saving the server address failed:', err));
  };

  return (
    <div className="server-selector">
      {open && (
        <div className="server-popup" role="dialog" aria-label="Server address">
          <label htmlFor="server-url">API Server URL</label>
          <input
            id="server-url"
            type="text"
            value={edited}
            placeholder="http://localhost:8080"
            onChange={(event) => setEdited(event.target.value)}
          />
          <div className="server-popup-buttons">
            <button type="button" className="btn btn-secondary btn-sm" onClick={() => setOpen(false)}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary btn-sm" onClick={save}>
              Save
            </button>
          </div>
        </div>
      )}
      <button type="button" className="server-button" onClick={toggle}>
        ⚙️ Server: {serverURL || 'Not set'}
      </button>
    </div>
  );
}

export function LoginScreen() {
  const { initializeSchool, login } = useSession();
  const navigate = useNavigate();
  const [step, setStep] = useState<1 | 2>(1);
  // The card may have been typed into before the app took it over (see boot/takeover).
  const [schoolId, setSchoolId] = useState(() => typedBeforeTakeover('school-id'));
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const verifySchool = async (event: FormEvent) => {
    event.preventDefault();
    if (schoolId === '') {
      setError('Please enter a School ID');
      return;
    }
    setError('');
    setBusy(true);
    try {
      await initializeSchool(readSchoolId(schoolId));
      setStep(2);
    } catch (err) {
      setError(errorMessage(err, 'School verification failed. Please check the ID.'));
    } finally {
      setBusy(false);
    }
  };

  const signIn = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    setBusy(true);
    try {
      await login(readSchoolId(schoolId), email, password);
      navigate('/dashboard');
    } catch (err) {
      setError(errorMessage(err, 'Login failed. Check your credentials.'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="login-page">
      <div className="login-card">
        <div className="login-brand">
          <img src={logo} alt="Corvalen 360" className="login-logo" />
          <h1>Corvalen 360</h1>
          <p>School Management System</p>
        </div>
        {error && (
          <div className="alert-box alert-danger" role="alert">
            {error}
          </div>
        )}
        {step === 1 ? (
          // The empty-field message is the screen's own, so the browser's check stays out of it.
          <form onSubmit={verifySchool} noValidate>
            <label htmlFor="school-id">Step 1: School ID</label>
            <input
              id="school-id"
              type="number"
              required
              autoFocus
              placeholder="Enter your school ID"
              value={schoolId}
              onChange={(event) => setSchoolId(event.target.value)}
            />
            <p className="hint">Your school ID identifies your institution and loads your school data locally.</p>
            <button type="submit" className="btn btn-primary btn-block" disabled={busy}>
              {busy ? 'Verifying School...' : 'Next →'}
            </button>
          </form>
        ) : (
          <form onSubmit={signIn}>
            <div className="school-strip">
              <div>
                <div className="caption">School ID</div>
                <div className="school-strip-value">#{schoolId}</div>
              </div>
              <button type="button" className="btn btn-secondary btn-sm" disabled={busy} onClick={() => setStep(1)}>
                Change
              </button>
            </div>
            <label htmlFor="email">Email Address</label>
            <input
              id="email"
              type="email"
              required
              autoFocus
              placeholder="principal@school.ac.ke"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
            <label htmlFor="password">Password</label>
            <input
              id="password"
              type="password"
              required
              minLength={6}
              placeholder="••••••••"
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
            <button type="submit" className="btn btn-primary btn-block" disabled={busy}>
              {busy ? 'Authenticating...' : 'Sign In'}
            </button>
            <button type="button" className="btn-link" disabled={busy} onClick={() => setStep(1)}>
              ← Back to School ID
            </button>
          </form>
        )}
      </div>
      <ServerSelector />
    </div>
  );
}

import { useState } from 'react';
import { QRLookup } from '../../bridge';
import { errorMessage, showAlert } from '../../components/feedback';
import { PageFrame } from '../../components/PageFrame';
import { readLookup, type LookupResult } from './lookup';
import './qr.css';

export function QRLookupScreen() {
  const [text, setText] = useState('');
  const [looking, setLooking] = useState(false);
  const [result, setResult] = useState<LookupResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [camera, setCamera] = useState<MediaStream | null>(null);

  const lookup = async () => {
    const wanted = text.trim();
    if (!wanted) return;
    setLooking(true);
    setError(null);
    try {
      setResult(readLookup(await QRLookup(wanted)));
    } catch (err) {
      setResult(null);
      setError(errorMessage(err, 'Lookup failed'));
    } finally {
      setLooking(false);
    }
  };

  const toggleCamera = async () => {
    if (camera) {
      camera.getTracks().forEach((t) => t.stop());
      setCamera(null);
      return;
    }
    try {
      if (!navigator.mediaDevices?.getUserMedia) throw new Error('this window has no camera access');
      setCamera(await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' } }));
    } catch (err) {
      showAlert(`Camera not available: ${err instanceof Error ? err.message : String(err)}`);
    }
  };

  return (
    <PageFrame title="QR Lookup" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'QR Lookup' }]}>
      <div className="qr-grid">
        <div className="card qr-card">
          <h3>📷 Scan QR Code</h3>
          <button type="button" className="btn btn-secondary" onClick={() => void toggleCamera()}>
            {camera ? '✕ Close Camera' : '📷 Open Camera Scanner'}
          </button>
          {camera && (
            <div className="qr-camera">
              <p>Camera active — enter QR code manually below</p>
              <small>(Reading QR codes from the camera needs a decoding library that must be fetched from the internet.)</small>
            </div>
          )}
          <h3>⌨️ Or Enter Manually</h3>
          <div className="qr-entry">
            <input
              aria-label="QR ID or admission number"
              value={text}
              placeholder="Scan or type QR ID / Admission No."
              autoComplete="off"
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void lookup();
              }}
            />
            <button type="button" className="btn btn-primary" aria-label="Look up" disabled={looking} onClick={() => void lookup()}>
              {looking ? '...' : '🔍'}
            </button>
          </div>
          {error !== null && <div className="alert-box alert-danger">{error}</div>}
          {result && (
            <div className="qr-result">
              {result.found ? (
                <>
                  <span className={`badge ${result.type === 'Student' ? 'badge-info' : 'badge-success'}`}>{result.type}</span>
                  <div className="qr-name">{result.name}</div>
                  <div className="muted">{result.detail}</div>
                  {result.qr && <code>{result.qr}</code>}
                </>
              ) : (
                <p>No student or staff found for "{text}".</p>
              )}
            </div>
          )}
        </div>
        <div className="card qr-card">
          <h3>ℹ️ About QR Lookup</h3>
          <p>Use the QR lookup to quickly identify students and staff by scanning their ID card QR code or typing their admission/employee number.</p>
          <ul className="qr-points">
            <li>✅ Scan QR codes on student/staff ID cards</li>
            <li>✅ Type admission number or employee ID manually</li>
            <li>✅ Instantly see name, class/role, and details</li>
            <li>✅ Works offline with printed ID cards</li>
          </ul>
          <p>💡 Students are automatically assigned a unique QR ID when added to the system.</p>
        </div>
      </div>
    </PageFrame>
  );
}

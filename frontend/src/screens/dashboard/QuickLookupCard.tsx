// The dashboard's quick ID lookup: the QR lookup with a compact result.
import { useState } from 'react';
import { QRLookup } from '../../bridge';
import { Badge } from '../../components/Badge';
import { errorMessage } from '../../components/feedback';
import { readLookup } from '../qr/lookup';

type Shown = { tone: 'success' | 'danger' | 'warning'; badge: string; title: string; line: string };

export function QuickLookupCard() {
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [shown, setShown] = useState<Shown | null>(null);

  const lookup = async () => {
    const wanted = text.trim();
    if (!wanted) return;
    setShown(null);
    setBusy(true);
    try {
      const reply = await QRLookup(wanted);
      const r = readLookup(reply);
      if (r?.found === false) {
        setShown({ tone: 'warning', badge: 'No match', title: 'Not Found', line: `No student or staff found for "${wanted}".` });
      } else {
        setShown({
          tone: 'success',
          badge: r?.type || 'Result',
          title: r?.name || r?.admission_number || 'Profile Found',
          line: r?.detail || r?.description || JSON.stringify(reply),
        });
      }
    } catch (err) {
      setShown({ tone: 'danger', badge: 'Error', title: 'Not Found', line: errorMessage(err, 'Not found') });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="card dashboard-card">
      <h3>QR / ID Lookup</h3>
      <p className="muted">Enter a student or staff ID for instant profile verification.</p>
      <div className="qr-entry">
        <input
          aria-label="Student or staff ID"
          value={text}
          placeholder="e.g. STU-000123"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void lookup();
          }}
        />
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void lookup()}>
          {busy ? 'Looking up...' : 'Look up'}
        </button>
      </div>
      {shown && (
        <div className="quick-lookup-result">
          <Badge tone={shown.tone}>{shown.badge}</Badge> <strong>{shown.title}</strong>
          <div className="muted">{shown.line}</div>
        </div>
      )}
    </div>
  );
}

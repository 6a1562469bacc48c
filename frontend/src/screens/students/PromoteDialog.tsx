import { useState } from 'react';
import { PromoteClass } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { errorMessage, showAlert } from '../../components/feedback';
import type { Stream } from '../../bridge';

const FORMS = [1, 2, 3, 4];
const CONFIRM_WORD = 'PROMOTE';

/** The number promoted, from the server's reply `{promoted}`; null when it gives none. */
function promotedCount(reply: unknown): number | null {
  const value = typeof reply === 'string' ? safeParse(reply) : reply;
  const n = value && typeof value === 'object' ? (value as { promoted?: unknown }).promoted : undefined;
  return typeof n === 'number' ? n : null;
}
function safeParse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

interface Props {
  streams: Stream[];
  onClose: () => void;
  onPromoted: () => void;
}

export function PromoteDialog({ streams, onClose, onPromoted }: Props) {
  const [from, setFrom] = useState(1);
  const [to, setTo] = useState(2);
  const [stream, setStream] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [running, setRunning] = useState(false);
  const [notice, setNotice] = useState<{ ok: boolean; text: string } | null>(null);

  const promote = async () => {
    if (from === to) {
      showAlert('Source and target forms must be different.');
      return;
    }
    setRunning(true);
    setNotice(null);
    try {
      const reply = await PromoteClass({ from_form: from, to_form: to, ...(stream ? { stream } : {}) });
      setNotice({ ok: true, text: `✓ Successfully promoted ${promotedCount(reply) ?? 0} student(s).` });
      onPromoted();
    } catch (err) {
      setNotice({ ok: false, text: `✗ ${errorMessage(err, 'Promotion failed')}` });
    } finally {
      setRunning(false);
    }
  };

  const formSelect = (id: string, value: number, change: (n: number) => void) => (
    <select id={id} value={value} onChange={(e) => change(parseInt(e.target.value, 10))}>
      {FORMS.map((f) => (
        <option key={f} value={f}>
          Form {f}
        </option>
      ))}
    </select>
  );

  return (
    <Dialog
      open
      onClose={onClose}
      title="↑ Promote Class"
      width={480}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={confirmation !== CONFIRM_WORD || running} onClick={promote}>
            {running ? 'Promoting...' : 'Promote Students'}
          </button>
        </>
      }
    >
      {notice && (
        <div className={`alert-box ${notice.ok ? 'alert-success' : 'alert-danger'}`} role="status">
          {notice.text}
        </div>
      )}
      <p className="muted">Move all active students from one form to the next. Optionally filter by stream.</p>
      <div className="form-grid">
        <div>
          <label htmlFor="promote-from">Source Class *</label>
          {formSelect('promote-from', from, setFrom)}
        </div>
        <div>
          <label htmlFor="promote-to">Target Class *</label>
          {formSelect('promote-to', to, setTo)}
        </div>
      </div>
      <label htmlFor="promote-stream">Stream (optional — leave blank for all streams)</label>
      <select id="promote-stream" value={stream} onChange={(e) => setStream(e.target.value)}>
        <option value="">All Streams</option>
        {streams.map((s) => (
          <option key={s.id} value={s.name}>
            {s.name}
          </option>
        ))}
      </select>
      {from === to && <p className="warning-text">⚠ Source and target forms must be different.</p>}
      <label htmlFor="promote-confirm">Type PROMOTE to confirm</label>
      <input id="promote-confirm" placeholder="Type PROMOTE" value={confirmation} onChange={(e) => setConfirmation(e.target.value)} />
    </Dialog>
  );
}

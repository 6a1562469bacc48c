import { useEffect, useState } from 'react';
import { ListSerialPorts, TestModemConnection, type JsonValue } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { errorMessage } from '../../components/feedback';
import { BAUD_RATES, PROVIDERS, baudOf, providerOf, type ProviderConfig } from './composer';

interface Props {
  open: boolean;
  config: ProviderConfig;
  onChange: (config: ProviderConfig) => void;
  onClose: () => void;
  onSave: () => void;
}

/** "SMS Provider Configuration": the provider, the modem's port and speed, or the gateway's account. */
export function ProviderDialog({ open, config, onChange, onClose, onSave }: Props) {
  const [ports, setPorts] = useState<string[]>([]);
  const [testing, setTesting] = useState(false);
  const [test, setTest] = useState<{ ok: boolean; text: string } | null>(null);
  const provider = providerOf(config);
  const set = (key: string, value: JsonValue) => onChange({ ...config, [key]: value });
  const port = typeof config.modem_port === 'string' ? config.modem_port : '';

  const listPorts = async () => {
    try {
      const list = await ListSerialPorts();
      setPorts(Array.isArray(list) ? list : []);
    } catch {
      setPorts([]);
    }
  };
  useEffect(() => {
    if (open) void listPorts();
  }, [open]);

  const testModem = async () => {
    setTesting(true);
    setTest(null);
    try {
      await TestModemConnection(port, baudOf(config));
      setTest({ ok: true, text: 'Modem responded with OK ✓' });
    } catch (err) {
      setTest({ ok: false, text: errorMessage(err, 'Modem test failed') });
    } finally {
      setTesting(false);
    }
  };

  const text = (key: string) => (typeof config[key] === 'string' ? (config[key] as string) : '');
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="SMS Provider Configuration"
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={onSave}>
            Save Config
          </button>
        </>
      }
    >
      <label className="form-field">
        <span>Provider</span>
        <select value={provider} onChange={(e) => set('provider', e.target.value)}>
          {PROVIDERS.map((p) => (
            <option key={p.value} value={p.value}>
              {p.label}
            </option>
          ))}
        </select>
      </label>
      {provider === 'local_sim' && (
        <div className="modem-box">
          <h4>📡 Modem Configuration</h4>
          <label className="form-field">
            <span>Serial Port</span>
            <div className="inline-row">
              <select value={port} onChange={(e) => set('modem_port', e.target.value)}>
                <option value="">Select port…</option>
                {ports.map((p) => (
                  <option key={p} value={p}>
                    {p}
                  </option>
                ))}
              </select>
              <button type="button" className="btn btn-secondary btn-sm" onClick={() => void listPorts()}>
                🔄 Refresh
              </button>
            </div>
            {ports.length === 0 && <small className="muted">No ports detected</small>}
          </label>
          <label className="form-field">
            <span>Baud Rate</span>
            <select value={baudOf(config)} onChange={(e) => set('modem_baud', Number(e.target.value))}>
              {BAUD_RATES.map((b) => (
                <option key={b} value={b}>
                  {b}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="btn btn-secondary" disabled={testing || !port} onClick={() => void testModem()}>
            {testing ? '⌛ Testing…' : '🔌 Test Connection'}
          </button>
          {test && <p style={{ color: test.ok ? 'var(--success)' : 'var(--danger)' }}>{test.text}</p>}
        </div>
      )}
      {provider !== 'local_sim' && provider !== 'log_only' && (
        <>
          <label className="form-field">
            <span>API Key / Auth Token</span>
            <input type="password" autoComplete="off" value={text('api_key')} onChange={(e) => set('api_key', e.target.value)} />
          </label>
          <label className="form-field">
            <span>Username / Account SID</span>
            <input value={text('username')} onChange={(e) => set('username', e.target.value)} />
          </label>
          <label className="form-field">
            <span>Sender ID</span>
            <input maxLength={11} value={text('sender_id')} onChange={(e) => set('sender_id', e.target.value)} />
          </label>
        </>
      )}
    </Dialog>
  );
}

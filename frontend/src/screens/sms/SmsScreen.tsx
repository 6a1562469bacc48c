import { useEffect, useRef, useState } from 'react';
import { GetSMSOverview, SendBulkSMS, SendNextSMSViaModem, UpdateSMSConfig, type SMSLog } from '../../bridge';
import { Badge } from '../../components/Badge';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { CampaignMessages } from './CampaignMessages';
import {
  DEFAULT_TEMPLATE, GROUPS, PLACEHOLDERS, SAMPLE, TONES, asConfig, caption, localDateTime, preview, providerOf,
  smsParts, type ProviderConfig,
} from './composer';
import { ProviderDialog } from './ProviderDialog';
import './sms.css';

const breadcrumb = [{ label: 'Dashboard', to: '/dashboard' }, { label: 'Bulk SMS' }];

export function SmsScreen() {
  const { hasPermission } = useSession();
  const overview = useLoad(() => GetSMSOverview(), []);
  const [segment, setSegment] = useState<string>('all_arrears');
  const [tone, setTone] = useState<string>('polite');
  const [template, setTemplate] = useState(DEFAULT_TEMPLATE);
  const [config, setConfig] = useState<ProviderConfig>({});
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [sending, setSending] = useState(false);
  const [modem, setModem] = useState<{ sent: number; total: number } | null>(null);
  const stopModem = useRef(false);
  const [opened, setOpened] = useState<SMSLog | null>(null);

  // Every load replaces the settings being edited with the server's.
  useEffect(() => {
    if (overview.data) setConfig(asConfig(overview.data.config));
  }, [overview.data]);

  if (overview.loading && !overview.data) {
    return (
      <PageFrame title="SMS Composer" breadcrumb={breadcrumb}>
        <LoadingIndicator />
      </PageFrame>
    );
  }
  const o = overview.data;
  const viaModem = providerOf(config) === 'local_sim';
  const shown = preview(template);

  // The modem sends the queued campaign one message at a time until none waits or Stop.
  const drainModem = async () => {
    stopModem.current = false;
    let sent = 0;
    let total = 0;
    for (;;) {
      if (stopModem.current) break;
      const step = await SendNextSMSViaModem();
      if (step.id === 0) break;
      if (total === 0) total = step.waiting + 1;
      if (step.state === 'sent') sent++;
      setModem({ sent, total });
    }
    return { sent, total };
  };

  const send = async () => {
    if (template === '') {
      showAlert('Template cannot be empty');
      return;
    }
    setSending(true);
    try {
      await SendBulkSMS({ segment, tone, template });
      if (viaModem) {
        const { sent, total } = await drainModem();
        showAlert(`Sent ${sent} of ${total} via modem`);
      } else {
        showAlert('Bulk SMS queued successfully');
      }
      await overview.reload();
    } catch (err) {
      showAlert('Error: ' + errorMessage(err, ''));
    } finally {
      setSending(false);
      setModem(null);
    }
  };

  const saveConfig = async () => {
    try {
      await UpdateSMSConfig(config);
      showAlert('Config updated');
      setSettingsOpen(false);
      await overview.reload();
    } catch (err) {
      showAlert('Error: ' + errorMessage(err, ''));
    }
  };

  const sendLabel = sending ? '⌛ Sending...' : viaModem ? '📡 Send via Modem' : '🚀 Send All Now';
  return (
    <PageFrame title="Bulk SMS Composer" breadcrumb={breadcrumb}>
      <div className="toolbar sms-toolbar">
        <span className="muted">Send automated fee reminders and school alerts.</span>
        <div className="row-actions">
          <button type="button" className="btn btn-secondary" onClick={() => setSettingsOpen(true)}>
            ⚙️ Configure Provider
          </button>
          <button type="button" className="btn btn-primary" disabled={sending} onClick={() => void send()}>
            {sendLabel}
          </button>
        </div>
      </div>
      {modem && (
        <div className="card modem-progress" role="status">
          Sent {modem.sent} of {modem.total} via modem
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => (stopModem.current = true)}>
            Stop
          </button>
        </div>
      )}

      <div className="stat-grid">
        <Figure label="Recipients" value={String(o?.recipients ?? 0)} note="students with arrears" />
        <Figure label="Total Arrears" value={'KES ' + (o?.total_arrears ?? 0).toLocaleString()} note="outstanding balance" />
        <Figure label="SMS Cost Estimate" value={'KES ' + (o?.estimated_cost ?? 0).toFixed(0)} note="@ KES 1.5/SMS" />
        <Figure label="Delivery Rate" value={(o?.delivery_rate ?? 0).toFixed(1) + '%'} note="last run success" />
      </div>
      <p className="muted sms-account">
        Gateway balance {(o?.balance ?? 0).toLocaleString()} · {o?.sent ?? 0} sent · {o?.remaining ?? 0} remaining
      </p>

      <div className="card-pair">
        <div className="card">
          <h3>Segment &amp; Config</h3>
          <h4>Recipient Group</h4>
          <div className="choice-grid">
            {GROUPS.map((g) => (
              <button key={g} type="button" className={`btn ${segment === g ? 'btn-primary' : 'btn-secondary'}`} onClick={() => setSegment(g)}>
                {caption(g)}
              </button>
            ))}
          </div>
          <h4>Message Tone</h4>
          <div className="choice-row">
            {TONES.map((t) => (
              <button key={t} type="button" className={`btn ${tone === t ? 'btn-primary' : 'btn-secondary'}`} onClick={() => setTone(t)}>
                {caption(t)}
              </button>
            ))}
          </div>
          <h4>Message Template</h4>
          <textarea aria-label="Message Template" className="template-box" rows={4} value={template} onChange={(e) => setTemplate(e.target.value)} />
          <div className="badge-row">
            {PLACEHOLDERS.map((p) => (
              <button key={p} type="button" className="chip" onClick={() => setTemplate((t) => t + p)}>
                {p}
              </button>
            ))}
          </div>
        </div>
        <div className="card">
          <h3>Live Preview</h3>
          <p className="muted">
            Preview for {SAMPLE.student} ({SAMPLE.formStream})
          </p>
          <div className="sms-bubble" data-testid="sms-preview">
            {shown}
          </div>
          <p className="muted">
            {shown.length} characters · {smsParts(shown)} SMS parts
          </p>
        </div>
      </div>

      <div className="card table-card">
        <div className="card-head">
          <h3>Recent Campaigns</h3>
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => void overview.reload()}>
            ↻ Refresh
          </button>
        </div>
        <table className="data-table">
          <thead>
            <tr>
              <th>Date</th>
              <th>Segment</th>
              <th>Message</th>
              <th>Recipients</th>
              <th>Provider</th>
              <th>Status</th>
            </tr>
          </thead>
          <tbody>
            {(o?.recent_logs ?? []).map((log) => (
              <tr key={log.id} className="clickable" title="Open its messages" onClick={() => setOpened(log)}>
                <td>{localDateTime(log.CreatedAt)}</td>
                <td>
                  <Badge tone="info" small>
                    {log.segment}
                  </Badge>{' '}
                  {log.tone && <span className="muted">{log.tone}</span>}
                </td>
                <td className="ellipsis">{log.template}</td>
                <td>{log.recipients}</td>
                <td>
                  <Badge tone="secondary" small>
                    {log.provider || 'api'}
                  </Badge>
                </td>
                <td>
                  <Badge tone={log.status === 'complete' ? 'success' : 'warning'} small>
                    {log.status} ({log.delivered})
                  </Badge>
                  {log.failed > 0 && <span className="failed-count"> {log.failed} failed</span>}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>

      <ProviderDialog
        open={settingsOpen}
        config={config}
        onChange={setConfig}
        onClose={() => setSettingsOpen(false)}
        onSave={() => void saveConfig()}
      />
      {opened && <CampaignMessages campaign={opened} canRetry={hasPermission('sms', 'edit')} onClose={() => setOpened(null)} />}
    </PageFrame>
  );
}

function Figure({ label, value, note }: { label: string; value: string; note: string }) {
  return (
    <div className="card stat-card">
      <div>
        <div className="muted">{label}</div>
        <div className="stat-value">{value}</div>
        <small className="muted">{note}</small>
      </div>
    </div>
  );
}

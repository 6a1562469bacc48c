import { ListSMSCampaignMessages, RetryFailedSMS, type SMSLog } from '../../bridge';
import { Badge, type BadgeTone } from '../../components/Badge';
import { Dialog } from '../../components/Dialog';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { useLoad } from '../../components/useLoad';
import { localDateTime } from './composer';

const STATE_TONES: Record<string, BadgeTone> = {
  delivered: 'success',
  sent: 'info',
  failed: 'danger',
  unknown: 'warning',
};

/** One campaign's messages: number, student, state, time and the reason of a failure. */
export function CampaignMessages({ campaign, canRetry, onClose }: { campaign: SMSLog; canRetry: boolean; onClose: () => void }) {
  const { data, loading, error, reload } = useLoad(() => ListSMSCampaignMessages(campaign.id), [campaign.id]);
  const messages = data ?? [];
  const failed = messages.filter((m) => m.state === 'failed').length;

  const retry = async () => {
    try {
      const result = await RetryFailedSMS(campaign.id);
      showAlert(`${result.requeued} failed message(s) queued again`);
      await reload();
    } catch (err) {
      showAlert('Error: ' + errorMessage(err, 'Failed to retry'));
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      width="min(900px, 95vw)"
      title={`Campaign messages — ${localDateTime(campaign.CreatedAt)}`}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={() => void reload()}>
            ↻ Refresh
          </button>
          {canRetry && failed > 0 && (
            <button type="button" className="btn btn-primary" onClick={() => void retry()}>
              Retry failed ({failed})
            </button>
          )}
        </>
      }
    >
      {error !== null && <p className="error-text">{errorMessage(error, 'Failed to load messages')}</p>}
      {loading && !data ? (
        <LoadingIndicator />
      ) : (
        <table className="data-table">
          <thead>
            <tr>
              <th>Number</th>
              <th>Student</th>
              <th>State</th>
              <th>Time</th>
              <th>Reason</th>
            </tr>
          </thead>
          <tbody>
            {messages.map((m) => (
              <tr key={m.id} data-state={m.state}>
                <td>{m.phone}</td>
                <td>{m.student_name || (m.student_id ? `Student #${m.student_id}` : '—')}</td>
                <td>
                  <Badge tone={STATE_TONES[m.state] ?? 'secondary'} small>
                    {m.state}
                  </Badge>
                </td>
                <td>{localDateTime(m.updated_at)}</td>
                <td>{m.reason || '—'}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Dialog>
  );
}

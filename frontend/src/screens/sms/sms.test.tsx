import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { fail, renderScreen, settle } from '../renderScreen';
import type { JsonValue, SMSLog, SMSOverview } from '../../bridge';
import { SmsScreen } from './SmsScreen';
import { caption, preview, smsParts } from './composer';

const log: SMSLog = {
  id: 7, CreatedAt: '2026-03-02T08:00:00Z', segment: 'form4', tone: 'firm', template: 'Dear {guardian_name}',
  provider: 'twilio', recipients: 8, queued: 0, sent: 2, delivered: 5, failed: 1, unknown: 0, cost: 12, status: 'complete',
};
const overview = (config: JsonValue = { provider: 'twilio', api_key: '********' }): SMSOverview => ({
  balance: 4250.5, sent: 120, remaining: 2833, recipients: 42, total_arrears: 512000, estimated_cost: 63, delivery_rate: 87.5,
  config, recent_logs: [log],
});
const open = (extra = {}, config?: JsonValue) =>
  renderScreen(SmsScreen, [perm('sms', true, true)], { GetSMSOverview: () => overview(config), ListSerialPorts: () => ['/dev/ttyUSB0'], ...extra });
const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await settle();
};

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
});

describe('composer arithmetic', () => {
  it('captions, previews and counts parts', () => {
    expect(['all_arrears', 'critical', 'form4', 'partial', 'polite'].map(caption)).toEqual(['All Arrears', 'Critical', 'Form4', 'Partial', 'Polite']);
    expect(preview('{student_name} {student_name} owes {amount_owed}')).toBe('Brian Kamau Brian Kamau owes 12,000');
    expect([0, 1, 160, 161, 320, 321].map((n) => smsParts('x'.repeat(n)))).toEqual([0, 1, 1, 2, 2, 3]);
  });
});

describe('Bulk SMS Composer', () => {
  it('shows the figures and campaigns, with the provider (not the tone) in its column', async () => {
    await open();
    const cards = Array.from(document.querySelectorAll('.stat-card')).map((c) => c.textContent);
    expect(cards[0]).toContain('42');
    expect(cards[1]).toContain('KES 512,000');
    expect(cards[2]).toContain('KES 63');
    expect(cards[3]).toContain('87.5%');
    const row = document.querySelector('tbody tr') as HTMLElement;
    expect(row.textContent).toContain('twilio');
    expect(row.textContent).toContain('complete (5)');
    expect(row.textContent).toContain('1 failed');
  });

  it('sends the chosen group, tone and template; chips append', async () => {
    const bridge = await open({ SendBulkSMS: () => null });
    await click(screen.getByRole('button', { name: 'Critical' }));
    await click(screen.getByRole('button', { name: 'Urgent' }));
    const box = screen.getByLabelText('Message Template') as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: 'Hi ' } });
    await click(screen.getByRole('button', { name: '{student_name}' }));
    await click(screen.getByRole('button', { name: '{student_name}' }));
    expect(box.value).toBe('Hi {student_name}{student_name}');
    await click(screen.getByRole('button', { name: '🚀 Send All Now' }));
    expect(bridge.callsOf('SendBulkSMS')).toEqual([[{ segment: 'critical', tone: 'urgent', template: 'Hi {student_name}{student_name}' }]]);
    expect(alerts).toEqual(['Bulk SMS queued successfully']);
    expect(bridge.callsOf('GetSMSOverview')).toHaveLength(2);
  });

  it('refuses an empty template and alerts a refusal', async () => {
    const bridge = await open({ SendBulkSMS: fail('permission denied: sms/edit') });
    fireEvent.change(screen.getByLabelText('Message Template'), { target: { value: '' } });
    await click(screen.getByRole('button', { name: '🚀 Send All Now' }));
    expect(alerts).toEqual(['Template cannot be empty']);
    expect(bridge.callsOf('SendBulkSMS')).toEqual([]);
    fireEvent.change(screen.getByLabelText('Message Template'), { target: { value: 'x' } });
    await click(screen.getByRole('button', { name: '🚀 Send All Now' }));
    expect(alerts[1]).toBe('Error: permission denied: sms/edit');
  });

  it('through the modem: queues, then sends message by message', async () => {
    let left = 2;
    const bridge = await open(
      { SendBulkSMS: () => null, SendNextSMSViaModem: () => (left > 0 ? { id: left, phone: '+254700', state: left-- === 2 ? 'sent' : 'failed', reason: '', waiting: left } : { id: 0, phone: '', state: '', reason: '', waiting: 0 }) },
      { provider: 'local_sim', modem_port: '/dev/ttyUSB0' },
    );
    await click(screen.getByRole('button', { name: '📡 Send via Modem' }));
    expect(bridge.callsOf('SendBulkSMSViaModem')).toEqual([]);
    expect(bridge.callsOf('SendNextSMSViaModem')).toHaveLength(3);
    expect(alerts).toEqual(['Sent 1 of 2 via modem']);
  });

  it('saves the settings and reloads them from the server', async () => {
    const bridge = await open({ UpdateSMSConfig: () => null });
    await click(screen.getByRole('button', { name: '⚙️ Configure Provider' }));
    fireEvent.change(screen.getByDisplayValue('Twilio'), { target: { value: 'local_sim' } });
    await settle();
    fireEvent.change(screen.getByDisplayValue('Select port…'), { target: { value: '/dev/ttyUSB0' } });
    fireEvent.change(screen.getByDisplayValue('9600'), { target: { value: '115200' } });
    await click(screen.getByRole('button', { name: 'Save Config' }));
    expect(bridge.callsOf('UpdateSMSConfig')).toEqual([[{ provider: 'local_sim', api_key: '********', modem_port: '/dev/ttyUSB0', modem_baud: 115200 }]]);
    expect(alerts).toEqual(['Config updated']);
    expect(screen.getByRole('button', { name: '🚀 Send All Now' })).toBeTruthy();
  });

  it('opens a campaign with its messages and retries the failed ones', async () => {
    const bridge = await open({
      ListSMSCampaignMessages: () => [
        { id: 1, phone: '+254712', student_id: 3, student_name: 'Amina', state: 'delivered', gateway_id: 'SM1', cost: 0, reason: '', updated_at: '2026-03-02T08:01:00Z', attempts: 1 },
        { id: 2, phone: '+254713', student_id: 4, student_name: 'Brian', state: 'failed', gateway_id: '', cost: 0, reason: 'undelivered (error 30003)', updated_at: '2026-03-02T08:01:00Z', attempts: 1 },
      ],
      RetryFailedSMS: () => ({ requeued: 1 }),
    });
    await click(document.querySelector('tbody tr') as HTMLElement);
    expect(bridge.callsOf('ListSMSCampaignMessages')).toEqual([[7]]);
    expect(screen.getByText('undelivered (error 30003)')).toBeTruthy();
    await click(screen.getByRole('button', { name: 'Retry failed (1)' }));
    expect(bridge.callsOf('RetryFailedSMS')).toEqual([[7]]);
  });
});

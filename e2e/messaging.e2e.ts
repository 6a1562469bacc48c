import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';
import { start, type Started } from './processes';

const openApp = appPerTest();

// The gateway simulator is built beside the server.
const simulatorProgram = join(dirname(process.env.CORVALEN_SERVER ?? ''), 'corvalen-sms-simulator');
let simulator: Started | undefined;
let gatewayURL = '';
beforeAll(async () => {
  if (!existsSync(simulatorProgram)) throw new Error(`the SMS gateway simulator is not built: ${simulatorProgram}`);
  simulator = await start(simulatorProgram, ['--listen', '127.0.0.1:0', '--report-delay-ms', '200']);
  gatewayURL = /listening on (\S+)/.exec(simulator.firstLine)?.[1] ?? '';
});
afterAll(async () => {
  await simulator?.stop();
});

function messageBoxes(page: Page): string[] {
  const seen: string[] = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    void dialog.accept();
  });
  return seen;
}

/** A bound method called the way the page calls it. */
const call = (app: App, method: string, args: unknown[]) =>
  app.page.evaluate(([m, a]) => window.corvalen!.call(m as string, a as unknown[]), [method, args] as const);

async function openAs(role: string, path: string) {
  const app = await openApp();
  await signInAs(app, role);
  await app.go(path);
  await expectRoute(app, path);
  return app;
}

describe('SMS centre', () => {
  it('sends a campaign through the gateway and shows each message delivered or failed', async () => {
    const app = await openAs('Principal', '/sms');
    const { page } = app;
    const boxes = messageBoxes(page);
    // The school's gateway is this run's simulator, reporting back to this run's server.
    await call(app, 'UpdateSMSConfig', [{ provider: 'twilio', username: 'ACe2e', api_key: 'e2e-token', sender_id: 'TUMAINI',
      twilio_url: gatewayURL, callback_url: inject('e2e').serverURL }]);
    // One guardian among the campaign's recipients (Form 4 learners who owe fees) has the
    // simulator's undeliverable test number.
    const owing = (await call(app, 'ListArrears', ['4', ''])) as { arrears: { student_id: number; name: string }[] };
    const unlucky = { id: owing.arrears[0].student_id, name: owing.arrears[0].name };
    await call(app, 'UpdateStudent', [unlucky.id, { guardian_phone: '0711229999' }]);
    await app.go('/dashboard');
    await app.go('/sms');
    await page.getByRole('button', { name: 'Form4' }).click();
    await page.getByRole('button', { name: '🚀 Send All Now' }).click();
    await expect.poll(() => boxes, { timeout: 15_000 }).toEqual(['Bulk SMS queued successfully']);

    // The list reloads after the send; until then its newest row is an earlier campaign.
    const newest = page.locator('.data-table tbody tr').first();
    await expect.poll(() => newest.locator('td').nth(1).textContent(), { timeout: 15_000 }).toContain('form4');
    await expect.poll(async () => {
      await page.getByRole('button', { name: '↻ Refresh' }).click();
      return newest.locator('td').nth(5).textContent();
    }, { timeout: 20_000 }).toMatch(/^complete \(\d+\) \d+ failed$/);
    expect(await newest.locator('td').nth(4).textContent()).toBe('twilio');

    await newest.click();
    const dialog = page.getByRole('dialog');
    const failedRow = dialog.locator('tr', { hasText: '+254711229999' });
    await failedRow.waitFor();
    expect(await failedRow.getAttribute('data-state')).toBe('failed');
    expect(await failedRow.locator('td').nth(1).textContent()).toBe(unlucky.name);
    expect(await failedRow.locator('td').nth(4).textContent()).toBe('undelivered (error 30003)');
    expect(await dialog.locator('tr[data-state="delivered"]').count()).toBeGreaterThan(10);
  });

  it('saves the provider settings and never shows the API key', async () => {
    const app = await openAs('Principal', '/sms');
    const { page } = app;
    const boxes = messageBoxes(page);
    await page.getByRole('button', { name: '⚙️ Configure Provider' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('select').first().selectOption('africastalking');
    await dialog.getByLabel('API Key / Auth Token').fill('atsk_e2e_secret');
    await dialog.getByLabel('Username / Account SID').fill('tumaini');
    await dialog.getByLabel('Sender ID').fill('TUMAINI');
    await dialog.getByRole('button', { name: 'Save Config' }).click();
    await expect.poll(() => boxes, { timeout: 15_000 }).toEqual(['Config updated']);
    await page.getByRole('button', { name: '⚙️ Configure Provider' }).click();
    // The dialog shows the settings as the server answers them once the screen has reloaded them.
    await expect.poll(() => dialog.getByLabel('API Key / Auth Token').inputValue(), { timeout: 15_000 }).toBe('********');
    expect(await dialog.getByLabel('Username / Account SID').inputValue()).toBe('tumaini');
    expect(await page.content()).not.toContain('atsk_e2e_secret');
  });

  it('refuses a view-only user at send', async () => {
    const app = await openAs('Bursar', '/sms');
    const boxes = messageBoxes(app.page);
    await app.page.getByRole('button', { name: '🚀 Send All Now' }).click();
    await expect.poll(() => boxes).toEqual(['Error: permission denied: sms/edit']);
  });
});

describe('notifications', () => {
  it('creates a broadcast, marks it read and clears it', async () => {
    const app = await openAs('Principal', '/notifications');
    const { page } = app;
    messageBoxes(page);
    const title = `Staff briefing ${Date.now().toString(36)}`;
    await page.getByRole('button', { name: '+ Create' }).click();
    await page.getByLabel('Title *').fill(title);
    await page.getByLabel('Type').selectOption('warning');
    await page.getByRole('button', { name: 'Create Notification' }).click();
    const entry = page.locator('.notification', { hasText: title });
    await entry.waitFor();
    expect(await entry.getAttribute('class')).toContain('unread');
    await entry.getByRole('button', { name: 'Mark read' }).click();
    await expect.poll(() => entry.getAttribute('class')).not.toContain('unread');
    await page.getByRole('button', { name: 'Clear read' }).click();
    await entry.waitFor({ state: 'detached' });
  });
});

describe('meetings', () => {
  it('refuses an end before the start in the dialog, schedules, records minutes and cancels', async () => {
    const app = await openAs('Principal', '/meetings');
    const { page } = app;
    messageBoxes(page);
    const title = `Sciences meeting ${Date.now().toString(36)}`;
    await page.getByRole('button', { name: '+ Schedule Meeting' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Meeting Title *').fill(title);
    await dialog.getByLabel('Type').selectOption('department');
    await dialog.getByLabel('Start Time').fill('14:00');
    await dialog.getByLabel('End Time').fill('13:00');
    await dialog.getByRole('button', { name: 'Schedule' }).click();
    await dialog.getByText(/end_time: must be after the start time/).waitFor();
    await dialog.getByLabel('End Time').fill('15:30');
    await dialog.getByRole('button', { name: 'Schedule' }).click();
    await dialog.waitFor({ state: 'detached' });

    const card = page.locator('.meeting-card', { hasText: title });
    await card.waitFor();
    expect(await card.textContent()).toContain('Scheduled');
    await card.getByRole('button', { name: '📝 Record Minutes' }).click();
    await dialog.getByLabel('Attendees (names, comma-separated)').fill('HOD Sciences, Lab technician');
    await dialog.getByLabel('Minutes').fill('Practical schedule agreed.');
    await dialog.getByRole('button', { name: 'Save Minutes' }).click();
    await dialog.waitFor({ state: 'detached' });
    await card.getByText('MINUTES').waitFor();
    expect(await card.textContent()).toContain('Held');
    expect(await card.getByRole('button', { name: '📝 Record Minutes' }).count()).toBe(0);

    const scheduled = page.locator('.meeting-card', { hasText: 'Form 4 Parents' });
    await scheduled.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => scheduled.textContent()).toContain('Cancelled');
  });
});

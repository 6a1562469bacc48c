// The fee book in a real browser against the devshell, the reference server
// and the local Daraja simulator.
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';

const openApp = appPerTest();

function messageBoxes(page: Page, answer = true): string[] {
  const seen: string[] = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    void (answer ? dialog.accept() : dialog.dismiss());
  });
  return seen;
}

async function openScreen(role: string, path: string) {
  const app = await openApp();
  await signInAs(app, role);
  await app.go(path);
  await expectRoute(app, path);
  return app;
}

const card = (app: App, label: string) => app.page.locator('.stat-card, .fees-figure-card', { hasText: label }).locator('.stat-value');
const shillings = (text: string | null) => Number((text ?? '').replace(/[^\d.]/g, ''));
let made = 0;
const unique = (prefix: string) => `${prefix}${Date.now().toString(36).slice(-5).toUpperCase()}${++made}`;

async function recordPayment(app: App, who: string, amount: string, method: string, reference = '') {
  const { page } = app;
  await page.getByRole('button', { name: '+ Record Payment' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByPlaceholder('Type name or admission number...').fill(who);
  await dialog.locator('.fees-matches li').first().click();
  await expect.poll(() => dialog.getByLabel('Total Due (KES)').inputValue()).not.toBe('0');
  await dialog.getByLabel('Amount Paid *').fill(amount);
  await dialog.getByLabel('Payment Method').selectOption(method);
  if (reference) await dialog.getByLabel('Ref / Transaction ID').fill(reference);
  const ref = await dialog.getByLabel('Ref / Transaction ID').inputValue();
  await dialog.getByRole('button', { name: 'Save Payment' }).click();
  await dialog.waitFor({ state: 'detached' });
  return ref;
}

async function saveDarajaSettings(app: App) {
  const { page } = app;
  await page.getByRole('button', { name: 'Edit Daraja Config' }).click();
  const dialog = page.getByRole('dialog', { name: 'Daraja Config' });
  await dialog.getByLabel('Consumer Key').fill('demo-consumer-key');
  await dialog.getByLabel('Consumer Secret').fill('demo-consumer-secret');
  await dialog.getByLabel('Pass Key').fill('demo-pass-key');
  await dialog.getByLabel('Short Code / Paybill').fill('522522');
  await dialog.getByLabel('Test mode (simulate STK push)').check();
  await dialog.getByRole('button', { name: 'Save Configuration' }).click();
  await dialog.waitFor({ state: 'detached' });
  await expect.poll(() => page.locator('.fees-config').textContent()).toContain('Configured:Yes');
}

describe('fees and payments', () => {
  it('records a cash payment that shows in the list, the summary and the reconciliation', async () => {
    const app = await openScreen('Bursar', '/fees');
    const { page } = app;
    await card(app, "Today's Collections").waitFor();
    const today = shillings(await card(app, "Today's Collections").textContent());
    const reference = await recordPayment(app, '4222', '1234.50', 'Cash');
    expect(reference).toMatch(/^CSH-\d+$/);
    const row = page.locator('.fees-table tbody tr', { hasText: reference });
    await row.waitFor();
    expect(await row.locator('td').nth(2).textContent()).toBe(`KES ${(1234.5).toLocaleString('en-US')}`);
    expect(await row.locator('.method-badge').textContent()).toBe('Cash');
    await expect.poll(async () => shillings(await card(app, "Today's Collections").textContent())).toBeCloseTo(today + 1234.5, 2);

    await app.go('/reconciliation');
    const daily = page.locator('.fees-daily tbody tr').last();
    await daily.waitFor();
    expect(Number((await daily.locator('td').nth(2).textContent())!.replace(/,/g, ''))).toBeGreaterThanOrEqual(1235);
  });

  it('completes, cancels and runs short on STK pushes by the simulator\'s phone numbers', async () => {
    const app = await openScreen('Bursar', '/mpesa');
    const { page } = app;
    await saveDarajaSettings(app);
    const cases: [string, string, string][] = [
      ['0712345678', '4230', 'Completed'],
      ['254700000001', '4231', 'Cancelled'],
      ['254700000002', '4232', 'Insufficient funds'],
    ];
    for (const [phone, admission, status] of cases) {
      await page.getByRole('button', { name: '+ STK Push' }).click();
      const dialog = page.getByRole('dialog', { name: 'M-Pesa STK Push' });
      await dialog.getByRole('searchbox').fill(admission);
      await dialog.locator('.student-picker-matches button').first().click();
      await dialog.getByLabel('Phone').fill(phone);
      await dialog.getByLabel('Amount').fill('150');
      await dialog.getByLabel('Reference (optional)').fill(admission);
      await dialog.getByRole('button', { name: 'Queue STK Push' }).click();
      await dialog.waitFor({ state: 'detached' });
      // The payer answers after a second; the page learns it on its next load.
      await expect
        .poll(
          async () => {
            await page.getByLabel('Status').selectOption('completed');
            await page.getByLabel('Status').selectOption('all');
            return page.locator('tbody tr', { hasText: admission }).first().locator('.badge').textContent();
          },
          { timeout: 20_000, interval: 1500 },
        )
        .toBe(status);
    }
  });

  it('reconciles a paybill payment that named no student', async () => {
    const app = await openScreen('Bursar', '/mpesa');
    const { page } = app;
    await saveDarajaSettings(app);
    const code = unique('SIM');
    const sent = await fetch(new URL('/simulate/c2b', inject('e2e').darajaURL), {
      method: 'POST',
      body: JSON.stringify({ amount: 2500, bill_ref: 'FEES', phone: '254712000777', short_code: '522522', trans_id: code }),
    });
    expect(sent.status).toBe(200);
    await page.getByLabel('Status').selectOption('unreconciled');
    const row = page.locator('tbody tr', { hasText: code });
    await row.waitFor();
    await row.getByRole('button', { name: 'Reconcile' }).click();
    const dialog = page.getByRole('dialog', { name: 'Reconcile Transaction' });
    await dialog.getByRole('searchbox').fill('4240');
    await dialog.locator('.student-picker-matches button').first().click();
    await dialog.getByLabel('M-Pesa Ref').fill(code);
    await dialog.getByLabel('Amount').fill('2500');
    await dialog.getByRole('button', { name: 'Reconcile' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByLabel('Status').selectOption('completed');
    const done = page.locator('tbody tr', { hasText: code });
    await done.waitFor();
    expect(await done.locator('td').nth(5).textContent()).toBe('Yes');
  });

  it('saves the arrears list as a CSV of the shown rows', async () => {
    const app = await openScreen('Bursar', '/arrears');
    const { page } = app;
    const search = page.getByPlaceholder('Search student, admission, guardian...');
    // The arrears screen's own rows: the dashboard's tables may still be on the page while it loads.
    await search.waitFor();
    await page.locator('.data-table tbody tr').first().waitFor();
    const admission = (await page.locator('.data-table tbody tr').first().locator('.badge').textContent())!;
    await search.fill(admission);
    await expect.poll(() => page.locator('.data-table tbody tr').count()).toBe(1);
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
    expect(download.suggestedFilename()).toMatch(/^arrears_\d{4}-\d{2}-\d{2}\.csv$/);
    const text = await new Response((await download.createReadStream()) as unknown as ReadableStream).text();
    const lines = text.split('\n');
    expect(lines[0]).toBe('"Admission","Name","Form","Stream","Guardian","Phone","Outstanding (KES)"');
    expect(lines).toHaveLength(2);
    expect(lines[1]).toMatch(new RegExp(`^"${admission}",.*,"\\d+\\.\\d{2}"$`));
  });

  it('sends a fee reminder to a guardian through the SMS queue', async () => {
    const app = await openScreen('Principal', '/arrears');
    const { page } = app;
    const boxes = messageBoxes(page);
    const row = page.locator('.data-table tbody tr', { has: page.getByRole('button', { name: 'Remind' }) }).first();
    await row.waitFor();
    const phone = (await row.locator('td').nth(5).textContent())!;
    await row.getByRole('button', { name: 'Remind' }).click();
    await expect.poll(() => boxes.length).toBe(2);
    expect(boxes[0]).toMatch(new RegExp(`^Send reminder to ${phone}\\?\\n\\nDear .+ has an outstanding fee balance of KES [\\d,.]+ as of \\d{4} Term \\d\\. Please clear the balance\\. Thank you\\.$`));
    expect(boxes[1]).toBe('Reminder sent');
  });

  it('disburses a bursary once', async () => {
    const app = await openScreen('Bursar', '/bursaries');
    const { page } = app;
    const reason = unique('Ward bursary ');
    await page.getByRole('button', { name: '+ Add Bursary' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Bursary / Capitation' });
    await dialog.getByRole('searchbox').fill('4250');
    await dialog.locator('.student-picker-matches button').first().click();
    await dialog.getByLabel('Amount').fill('3000');
    await dialog.getByLabel('Reason').fill(reason);
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    const row = page.locator('tbody tr', { hasText: reason });
    expect(await row.locator('td').nth(4).textContent()).toBe('Pending');
    await row.getByRole('button', { name: 'Disburse' }).click();
    await expect.poll(() => row.locator('td').nth(4).textContent()).toBe(new Date().toLocaleDateString('en-US'));
    expect(await row.getByRole('button', { name: 'Disburse' }).count()).toBe(0);
  });

  it('shows a read-only user no write action, and the service refuses one', async () => {
    const app = await openScreen('Accounts', '/mpesa');
    const { page } = app;
    await page.locator('.fees-config').waitFor();
    expect(await page.getByRole('button', { name: '+ STK Push' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Edit Daraja Config' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Reconcile' }).count()).toBe(0);

    await app.go('/bursaries');
    await page.locator('.fees-figures').waitFor();
    expect(await page.getByRole('button', { name: '+ Add Bursary' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Disburse' }).count()).toBe(0);

    await app.go('/fees');
    const boxes = messageBoxes(page);
    await page.getByRole('button', { name: '+ Record Payment' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByPlaceholder('Type name or admission number...').fill('4260');
    await dialog.locator('.fees-matches li').first().click();
    await dialog.getByLabel('Amount Paid *').fill('100');
    await dialog.getByRole('button', { name: 'Save Payment' }).click();
    await expect.poll(() => boxes).toEqual(['permission denied: fees/create']);
    expect(await dialog.isVisible()).toBe(true);
  });
});

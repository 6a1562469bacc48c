import { execFileSync } from 'node:child_process';
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { appPerTest, expectRoute, signIn, signInAs, type App } from './harness';

const openApp = appPerTest();

const ready = (await fetch(new URL('/edu/api/v1/accounting/summary', inject('e2e').serverURL))).status !== 404;
const suite = ready ? 'accounting' : 'accounting (skipped: the reference server does not serve the books yet)';

/** Every alert and confirm the page raises, answered yes. */
function messageBoxes(page: Page): string[] {
  const seen: string[] = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    void dialog.accept();
  });
  return seen;
}

function bridge<T = unknown>(app: App, method: string, ...args: unknown[]): Promise<T> {
  return app.page.evaluate(([m, a]) => window.corvalen!.call(m as string, a as unknown[]), [method, args] as const) as Promise<T>;
}

async function openTab(app: App, label: string) {
  await app.page.getByRole('tab', { name: label }).click();
  await app.page.locator('.loading-indicator').waitFor({ state: 'detached' });
}

async function openAccounting(app: App, role = 'Bursar') {
  await signInAs(app, role);
  await app.go('/accounting');
  await expectRoute(app, '/accounting');
  await app.page.getByRole('tab', { name: 'Overview' }).waitFor();
  await app.page.locator('.loading-indicator').waitFor({ state: 'detached' });
}

const tag = () => Date.now().toString(36).slice(-5);

describe.skipIf(!ready)(suite, () => {
  it('posts a balanced entry, refuses an unbalanced one with its reason, and reverses once', async () => {
    const app = await openApp();
    const boxes = messageBoxes(app.page);
    await openAccounting(app);
    const { page } = app;
    await openTab(app, 'Journal');
    const description = `Hall hire ${tag()}`;

    await page.getByRole('button', { name: '📝 Post Manual Entry' }).click();
    const dialog = page.getByRole('dialog').filter({ hasText: 'Post Journal Entry' });
    await dialog.getByLabel('Description', { exact: true }).fill(description);
    await dialog.getByLabel('Line 1 account').selectOption({ label: '1000 - Cash on Hand' });
    await dialog.getByLabel('Line 1 debit').fill('2500');
    await dialog.getByLabel('Line 2 account').selectOption({ label: '4900 - Other Income' });
    await dialog.getByLabel('Line 2 credit').fill('2400');
    await dialog.getByRole('button', { name: 'Post' }).click();
    await expect.poll(() => boxes.at(-1)).toContain('debits KES 2,500.00 and credits KES 2,400.00');
    expect(await dialog.isVisible()).toBe(true);

    await dialog.getByLabel('Line 2 credit').fill('2500');
    await dialog.getByRole('button', { name: 'Post' }).click();
    await dialog.waitFor({ state: 'detached' });
    const posted = page.locator('.data-table tbody tr').filter({ hasText: description });
    await expect.poll(() => posted.locator('td').nth(5).textContent()).toBe('Active');
    const number = (await posted.locator('td').first().textContent())!;
    const row = page.locator('.data-table tbody tr').filter({ hasText: number });

    await row.getByRole('button', { name: '↩ Reverse' }).click();
    await expect.poll(() => row.locator('td').nth(5).textContent()).toBe('Reversed');
    expect(await row.getByRole('button', { name: '↩ Reverse' }).count()).toBe(0);
    const entries = await bridge<{ description: string; reverses_id?: number }[]>(app, 'ListJournalEntries');
    expect(entries.filter((e) => e.description === `Reversal of: ${description}`)).toHaveLength(1);
  });

  it('receives a payment and saves its receipt as a real PDF', async () => {
    const app = await openApp();
    const boxes = messageBoxes(app.page);
    await openAccounting(app);
    const { page } = app;
    await openTab(app, 'Payments');
    await page.getByRole('button', { name: '💵 Receive Payment' }).click();
    const dialog = page.getByRole('dialog').filter({ hasText: 'Receive Payment' });
    const student = dialog.getByLabel('Student');
    await student.fill('an');
    const choice = dialog.getByRole('listbox').getByRole('button').first();
    await choice.waitFor();
    const name = (await choice.textContent())!.split(' (')[0];
    await choice.click();
    // The student's fee standing comes with the choice.
    await dialog.getByLabel('Fee standing').waitFor();
    expect(await dialog.getByLabel('Fee standing').locator('dt').allTextContents()).toEqual(['Arrears', 'Current Fee', 'Total Expected', 'Balance']);
    const reference = `QE${tag().toUpperCase()}X`;
    await dialog.getByLabel('Amount Received').fill('1250.50');
    await dialog.getByLabel('Payment Method').selectOption('M-Pesa');
    await dialog.getByLabel('Reference').fill(reference);
    await dialog.getByRole('button', { name: 'Save Payment' }).click();
    await dialog.waitFor({ state: 'detached' });

    const row = page.locator('.data-table tbody tr').filter({ hasText: reference });
    await row.waitFor();
    const receipt = (await row.locator('td').first().textContent())!;
    expect(receipt).toMatch(/^RCT-\d{6}$/);
    await row.getByRole('button', { name: `Print receipt ${receipt}` }).click();
    const payments = await bridge<{ id: number; receipt_number: string }[]>(app, 'ListAccountingPayments');
    const saved = await bridge<string>(app, 'DownloadPaymentReceipt', payments.find((p) => p.receipt_number === receipt)!.id);
    const text = execFileSync('pdftotext', [saved, '-']).toString().replace(/\s+/g, ' ');
    for (const part of [receipt, name, '1,250.50', 'One thousand two hundred and fifty shillings and fifty cents only', 'M-Pesa', reference, 'Esther Chebet Rotich'])
      expect(text).toContain(part);

    // The same reference again is refused, and says which receipt holds it.
    await page.getByRole('button', { name: '💵 Receive Payment' }).click();
    await dialog.getByLabel('Student').fill('an');
    await dialog.getByRole('listbox').getByRole('button').first().click();
    await dialog.getByLabel('Amount Received').fill('10');
    await dialog.getByLabel('Reference').fill(reference.toLowerCase());
    await dialog.getByRole('button', { name: 'Save Payment' }).click();
    await expect.poll(() => boxes.at(-1)).toContain(`already used for receipt ${receipt}`);
    expect(await dialog.isVisible()).toBe(true);
  });

  it('generates a form\'s invoices once, raises one by hand and voids it', async () => {
    const app = await openApp();
    const boxes = messageBoxes(app.page);
    await signInAs(app, 'Bursar');
    await app.go('/invoices');
    const { page } = app;
    await page.locator('.data-table tbody tr').first().waitFor();
    const year = String(new Date().getFullYear());
    const generate = async () => {
      await page.getByRole('button', { name: 'Generate Term Invoices' }).click();
      await page.getByLabel('Form').fill('4');
      await page.getByLabel('Term').fill('3');
      await page.getByLabel('Year').fill(year);
      await page.getByRole('button', { name: 'Generate', exact: true }).click();
      // The button reads "Generating..." while the call runs: the card closing is the call done.
      await page.getByRole('heading', { name: 'Generate Term Invoices' }).waitFor({ state: 'detached' });
    };
    const counted = async () => (await bridge<{ term: number; year: number }[]>(app, 'ListInvoices', 'all')).filter((i) => i.term === 3 && String(i.year) === year).length;
    const before = await counted();
    await generate();
    const after = await counted();
    expect(after).toBeGreaterThan(before);
    await generate();
    expect(await counted()).toBe(after);

    // A learner with an invoice still owing holds no credit (credit settles the oldest open
    // invoices first), so the invoice raised by hand stays open and may be voided.
    type Listed = { balance: number; status: string; student?: { name: string; admission_number: string } };
    const owing = (await bridge<Listed[]>(app, 'ListInvoices', 'all')).find((i) => i.balance > 0 && i.status !== 'cancelled' && i.student)!;
    await page.getByRole('button', { name: '+ New Invoice' }).click();
    await page.getByLabel('Student', { exact: true }).fill(owing.student!.admission_number);
    await page.getByRole('listbox').getByRole('button', { name: new RegExp(`^${owing.student!.name} \\(`) }).click();
    await page.getByLabel('Due Date').fill(`${year}-12-31`);
    const what = `Music trip ${tag()}`;
    await page.getByLabel('Item 1 description').fill(what);
    await page.getByLabel('Item 1 amount').fill('3200');
    await page.getByRole('button', { name: 'Create Invoice' }).click();
    await page.getByRole('heading', { name: 'New Invoice' }).waitFor({ state: 'detached' });
    const mine = (await bridge<{ id: number; description: string; invoice_number: string }[]>(app, 'ListInvoices', 'all')).find((i) => i.description === what)!;
    await page.getByPlaceholder('Search invoice, student, admission...').fill(mine.invoice_number);
    const row = page.locator('.data-table tbody tr').filter({ hasText: mine.invoice_number });
    await row.getByRole('button', { name: 'Void' }).click();
    await expect.poll(() => row.locator('.acc-badge').textContent()).toBe('Cancelled');
    expect(await row.getByRole('button', { name: 'Void' }).count()).toBe(0);
    expect(boxes).toContain('Void this invoice?');
  });

  it('imports a statement once and matches the line whose Match was pressed', async () => {
    const app = await openApp();
    const boxes = messageBoxes(app.page);
    await openAccounting(app);
    const { page } = app;
    const ref = `EFT${tag().toUpperCase()}`;
    const amount = 7000 + Math.floor(Math.random() * 900);
    // A bank deposit in the books, then the statement that shows it.
    await bridge(app, 'CreateJournalEntry', {
      date: '2026-03-09T00:00:00Z', description: `Hall hire ${ref}`,
      lines: [{ account_id: (await bridge<{ id: number; code: string }[]>(app, 'ListAccounts')).find((a) => a.code === '1010')!.id, debit_amount: amount, credit_amount: 0 },
        { account_id: (await bridge<{ id: number; code: string }[]>(app, 'ListAccounts')).find((a) => a.code === '4900')!.id, debit_amount: 0, credit_amount: amount }],
    });
    const csv = `\uFEFFDate,Details,Ref,Amount\r\n09/03/2026,"Deposit, hall ${ref}",${ref},"${amount.toLocaleString('en-US')}.00"\r\n10/03/2026,Charges ${ref},C-${ref},-150\r\n`;
    await openTab(app, 'Bank Recon');
    for (const expected of ['Imported 2 transactions', 'Imported 0 transactions']) {
      await page.getByRole('button', { name: '⚡ Upload CSV Statement' }).click();
      const dialog = page.getByRole('dialog').filter({ hasText: 'Upload Bank Statement' });
      await dialog.getByLabel('CSV File').setInputFiles({ name: 'statement.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
      await expect.poll(() => dialog.getByRole('button', { name: 'Upload' }).isEnabled()).toBe(true);
      await dialog.getByRole('button', { name: 'Upload' }).click();
      await dialog.waitFor({ state: 'detached' });
      expect(boxes.at(-1)).toBe(expected);
    }
    const line = page.locator('.data-table tbody tr').filter({ hasText: `Deposit, hall ${ref}` });
    await line.getByRole('button', { name: 'Match' }).click();
    await page.getByRole('button', { name: /^JE-/ }).first().click();
    await expect.poll(() => line.count()).toBe(0);
    expect(boxes).toContain('Match this bank transaction?');
    const matched = await bridge<{ reference: string; reconciled: boolean }[]>(app, 'ListBankTransactions', 'true');
    expect(matched.find((l) => l.reference === ref)?.reconciled).toBe(true);
  });

  it('filters and pages the audit trail', async () => {
    const app = await openApp();
    await signInAs(app, 'Principal');
    await app.go('/audit-trail');
    const { page } = app;
    await page.getByText(/System activity logs · \d+ records/).waitFor();
    await page.getByLabel('Action', { exact: true }).selectOption('login');
    await expect.poll(async () => new Set(await page.locator('.data-table tbody tr .acc-badge').allTextContents())).toEqual(new Set(['login']));
    await page.getByLabel('Action', { exact: true }).selectOption('');
    await expect.poll(() => page.getByText(/Page 1 of \d+/).isVisible()).toBe(true);
    const pages = Number((await page.getByText(/Page 1 of \d+/).textContent())!.match(/of (\d+)/)![1]);
    if (pages > 1) {
      const first = await page.locator('.data-table tbody tr td').first().textContent();
      await page.getByRole('button', { name: 'Next page' }).click();
      await expect.poll(() => page.locator('.data-table tbody tr td').first().textContent()).not.toBe(first);
      await page.getByRole('button', { name: 'Search' }).click();
      await page.getByText(/Page 1 of/).waitFor();
    }
    await page.getByLabel('Search', { exact: true }).fill('definitely-not-in-the-log');
    await page.getByText('No audit logs found').waitFor();
  });

  it('shows a fees/view-only user no write buttons', async () => {
    const app = await openApp();
    await signIn(app, 'auditor@tumainihills.sc.ke');
    await expectRoute(app, '/dashboard');
    await app.go('/accounting');
    await expectRoute(app, '/accounting');
    const { page } = app;
    await page.getByRole('tab', { name: 'Overview' }).waitFor();
    await page.locator('.loading-indicator').waitFor({ state: 'detached' });
    expect(await page.getByText('Cash Position').isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: '➕ Receive New Payment' }).count()).toBe(0);
    for (const [tab, button] of [
      ['Accounts', '➕ Add Account'],
      ['Journal', '📝 Post Manual Entry'],
      ['Invoices', '⚡ Generate Invoices'],
      ['Payments', '💵 Receive Payment'],
      ['Expenses', '➕ New Expense'],
      ['Bank Recon', '⚡ Upload CSV Statement'],
      ['Reports', '📅 Close Year'],
    ]) {
      await openTab(app, tab);
      expect(await page.getByRole('button', { name: button }).count(), tab).toBe(0);
    }
    await app.go('/invoices');
    await page.locator('.data-table tbody tr').first().waitFor();
    expect(await page.getByRole('button', { name: 'Void' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: '+ New Invoice' }).count()).toBe(0);
  });
});

import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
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

let made = 0;
const unique = (what: string) => `${what} ${Date.now().toString(36).slice(-4)}${++made}`;

async function openScreen(role: string, path: string, ready: string) {
  const app = await openApp();
  await signInAs(app, role);
  await app.go(path);
  await expectRoute(app, path);
  await app.page.getByText(ready).first().waitFor();
  return app;
}
const dialog = (app: App) => app.page.locator('.dialog');
const row = (app: App, text: string) => app.page.locator('.data-table tbody tr', { hasText: text });

describe('stores', () => {
  it('adds an item, issues part of it, and refuses to issue more than is left', async () => {
    const app = await openScreen('Storekeeper', '/stores', 'Inventory Levels');
    const { page } = app;
    const boxes = messageBoxes(page);
    const name = unique('Whiteboard markers');

    await page.getByRole('button', { name: '+ New Entry' }).click();
    await dialog(app).getByLabel('Item Name').fill(name);
    await dialog(app).getByLabel('Category').selectOption('Stationery');
    await dialog(app).getByLabel('Unit').selectOption('boxes');
    await dialog(app).getByLabel('Qty').fill('12');
    await dialog(app).getByLabel('Reorder').fill('4');
    await dialog(app).getByLabel('Cost').fill('350');
    await dialog(app).getByRole('button', { name: 'Save Item' }).click();
    await dialog(app).waitFor({ state: 'detached' });
    const item = row(app, name);
    expect(await item.locator('td').nth(2).textContent()).toBe('12 / 4');
    expect(await item.locator('td').nth(3).textContent()).toBe('Optimal');

    await item.getByRole('button', { name: 'ISSUE' }).click();
    await dialog(app).getByLabel('Recipient Type').selectOption('other');
    await dialog(app).getByLabel('Recipient Name').fill('Staff room');
    await dialog(app).getByLabel('Quantity to Issue').fill('9');
    await dialog(app).getByRole('button', { name: 'Confirm Issuance' }).click();
    await dialog(app).waitFor({ state: 'detached' });
    await expect.poll(() => item.locator('td').nth(2).textContent()).toBe('3 / 4');
    expect(await item.locator('td').nth(3).textContent()).toBe('Low Stock');
    await page.locator('.ops-issuance', { hasText: `${name} (9)` }).getByText('Issued to: Staff room (other)').waitFor();

    await item.getByRole('button', { name: 'ISSUE' }).click();
    await dialog(app).getByLabel('Recipient Type').selectOption('other');
    await dialog(app).getByLabel('Recipient Name').fill('Staff room');
    await dialog(app).getByLabel('Quantity to Issue').fill('5');
    await dialog(app).getByRole('button', { name: 'Confirm Issuance' }).click();
    await expect.poll(() => boxes.length).toBe(1);
    expect(boxes[0]).toContain('only 3 boxes in stock');
    expect(await item.locator('td').nth(2).textContent()).toBe('3 / 4');
  });

  it('a view-only user sees the stock without + New Entry', async () => {
    const app = await openScreen('Bursar', '/stores', 'Inventory Levels');
    await row(app, 'Foolscap paper').waitFor();
    expect(await app.page.getByRole('button', { name: '+ New Entry' }).count()).toBe(0);
  });
});

describe('library', () => {
  it('the librarian adds a book, lends the only copy to a student and takes it back', async () => {
    const app = await openScreen('Librarian', '/library', 'Book Catalogue');
    const { page } = app;
    const boxes = messageBoxes(page);
    const title = unique('River and the Source');
    const student = (await page.evaluate(() => window.corvalen!.call('ListStudents', [1, '', '', '']))) as { students: { id: number }[] };

    await page.getByRole('button', { name: '+ Add Book' }).click();
    await dialog(app).getByLabel('Title *').fill(title);
    await dialog(app).getByLabel('Author *').fill('Margaret Ogola');
    await dialog(app).getByLabel('ISBN').fill(`978-9966-${Date.now() % 100000}`);
    await dialog(app).getByLabel('Category').fill('Literature');
    await dialog(app).getByRole('button', { name: 'Save Book' }).click();
    await page.getByText('Add New Book').waitFor({ state: 'detached' });

    await page.getByPlaceholder('Search by title, author, or ISBN…').fill(title);
    await expect.poll(() => page.locator('.data-table tbody tr').count()).toBe(1);
    expect(await row(app, title).locator('td').nth(5).textContent()).toBe('1');

    await page.getByRole('button', { name: '+ Borrow' }).click();
    await dialog(app).getByLabel('Book *').selectOption({ label: `${title} (1 available)` });
    await dialog(app).getByLabel('Borrower ID *').fill(String(student.students[0].id));
    await dialog(app).getByRole('button', { name: 'Confirm Borrow' }).click();
    await page.getByText('Borrow a Book').waitFor({ state: 'detached' });
    await expect.poll(() => row(app, title).locator('td').nth(5).textContent()).toBe('0');

    await page.getByRole('tab', { name: '🔖 Active Borrows' }).click();
    const loan = row(app, title);
    expect(await loan.locator('td').nth(5).textContent()).toBe('Active');
    await loan.getByRole('button', { name: 'Return' }).click();
    await loan.waitFor({ state: 'detached' });
    expect(boxes).toEqual(['Mark this book as returned?']);

    await page.getByRole('tab', { name: '⚠️ Overdue' }).click();
    await page.locator('.data-table tbody tr').first().waitFor();
    expect(await page.locator('.data-table tbody tr').first().locator('td').nth(4).textContent()).toMatch(/^\d+ days$/);
  });

  it('the librarian sees the library but not the store', async () => {
    const app = await openApp();
    await signInAs(app, 'Librarian');
    await app.go('/stores');
    await expectRoute(app, '/dashboard');
    await app.go('/library');
    await expectRoute(app, '/library');
  });

  it('a view-only user sees the catalogue without + Add Book', async () => {
    const app = await openScreen('Bursar', '/library', 'Book Catalogue');
    await row(app, 'Kigogo').waitFor();
    expect(await app.page.getByRole('button', { name: '+ Add Book' }).count()).toBe(0);
    expect(await app.page.getByRole('button', { name: 'Delete' }).count()).toBe(0);
  });
});

describe('payroll', () => {
  it('drafts a month, and marks two of its entries paid', async () => {
    const app = await openScreen('Bursar', '/payroll', 'Payroll Management');
    const { page } = app;
    await page.getByRole('button', { name: 'Process Month' }).click();
    // A month of next year, so each run of the suite starts from an empty one.
    await dialog(app).getByLabel('Year').fill(String(new Date().getFullYear() + 1 + (Date.now() % 50)));
    await dialog(app).getByLabel('Month').selectOption('3');
    await page.getByText('No payroll records').waitFor();
    await dialog(app).getByRole('button', { name: 'Run Processor' }).click();
    await dialog(app).waitFor({ state: 'detached' });
    await page.getByText('Deductions Summary').waitFor();
    const rows = page.locator('.data-table tbody tr');
    expect(await rows.count()).toBeGreaterThan(5);
    expect(await rows.first().locator('td').nth(3).textContent()).toMatch(/^EMP-/);

    await rows.nth(0).locator('input[type=checkbox]').check();
    await rows.nth(1).locator('input[type=checkbox]').check();
    await page.getByRole('button', { name: 'Mark 2 Paid' }).click();
    await expect.poll(() => page.locator('.badge', { hasText: /^paid$/ }).count()).toBe(2);
    expect(await page.locator('.ops-summary').textContent()).toContain(`2/${await rows.count()}`);

    await rows.nth(0).getByRole('button', { name: 'View details' }).click();
    expect(await dialog(app).textContent()).toContain('Deductions (PAYE/NHIF/NSSF)');
  });
});

describe('identity cards', () => {
  it('changes the template in the preview and saves the student cards as a PDF', async () => {
    const app = await openScreen('Principal', '/id-cards', 'ID Card Preview');
    const { page } = app;
    expect(await page.getByTestId('card-header').textContent()).toContain('TUMAINI HILLS SECONDARY SCHOOL');
    await page.getByRole('button', { name: '🎨 Customize Template' }).click();
    await dialog(app).getByLabel('Font Size').selectOption('large');
    await dialog(app).getByLabel('QR Code').uncheck();
    expect(await page.locator('.ops-card-qr').count()).toBe(0);
    await dialog(app).getByLabel('QR Code').check();
    await dialog(app).getByRole('button', { name: 'Save Template' }).click();
    await dialog(app).waitFor({ state: 'detached' });
    const saved = (await page.evaluate(() => window.corvalen!.call('GetIDCardTemplate', []))) as { font_size: string };
    expect(saved.font_size).toBe('large');

    await page.getByLabel('Filter by Class').selectOption('3');
    await page.getByLabel('Stream').selectOption('West');
    const reply = page.waitForResponse((r) => r.url().includes('/__bridge/call') && (r.request().postData() ?? '').includes('DownloadPDF'));
    await page.getByRole('button', { name: '🖨️ Generate Student PDFs' }).click();
    const { result } = (await (await reply).json()) as { result: string };
    expect(result).toMatch(/Student_IDs_Form_3_West\.pdf$/);
    expect(readFileSync(result).subarray(0, 5).toString()).toBe('%PDF-');
  });
});

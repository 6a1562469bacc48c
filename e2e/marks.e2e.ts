import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';

const openApp = appPerTest();

function messageBoxes(page: Page): string[] {
  const seen: string[] = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    void dialog.accept();
  });
  return seen;
}

async function openScreen(role: string, path: string, ready: string) {
  const app = await openApp();
  await signInAs(app, role);
  await app.go(path);
  await expectRoute(app, path);
  await app.page.locator(ready).first().waitFor();
  return app;
}

/** The newest file of that name saved by any devshell of this run. */
function savedFile(app: App, name: RegExp): Buffer | undefined {
  const found = readdirSync(app.env.workDir)
    .filter((d) => d.startsWith('save-'))
    .flatMap((d) => readdirSync(join(app.env.workDir, d)).filter((f) => name.test(f)).map((f) => join(app.env.workDir, d, f)))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs);
  return found[0] ? readFileSync(found[0]) : undefined;
}

async function chooseEntry(app: App, options: { className: string; stream: string; subject: string; term: string; exam: string }) {
  const { page } = app;
  await page.getByRole('button', { name: 'Record Marks' }).click();
  await page.getByLabel('Class').selectOption({ label: options.className });
  await page.getByLabel('Stream').selectOption(options.stream);
  await page.getByLabel('Subject').selectOption({ label: options.subject });
  await page.getByLabel('Term').selectOption(options.term);
  await page.getByLabel('Exam type').selectOption(options.exam);
  await page.getByRole('button', { name: 'Load' }).click();
}

describe('marks and performance', () => {
  it('enters marks in Record Marks and finds them with their grades after a reload', async () => {
    const app = await openScreen('Principal', '/academic', '.stat-grid');
    const { page } = app;
    const boxes = messageBoxes(page);
    const entry = { className: '1', stream: 'North', subject: 'Kiswahili', term: '2', exam: 'Opener' };
    await chooseEntry(app, entry);
    const marks = page.locator('.data-table tbody input[type=number]');
    await expect.poll(() => marks.count()).toBe(25);
    await marks.nth(0).fill('81');
    await marks.nth(1).fill('39.5');
    expect(await page.locator('.data-table tbody tr').nth(0).locator('.badge').textContent()).toBe('A');
    await page.getByRole('button', { name: 'Save Marks' }).click();
    await expect.poll(() => boxes).toEqual(['✓ Marks saved successfully']);

    await page.reload();
    await page.locator('.stat-grid').waitFor();
    await chooseEntry(app, entry);
    await expect.poll(() => marks.nth(0).inputValue()).toBe('81');
    expect(await marks.nth(1).inputValue()).toBe('39.5');
    const grades = await page.locator('.data-table tbody tr .badge').evaluateAll((b) => b.slice(0, 3).map((x) => x.textContent));
    expect(grades).toEqual(['A', 'D', 'E']);
  });

  it('edits the marks matrix and sees the summary change after Refresh', async () => {
    const app = await openScreen('Principal', '/academic', '.stat-grid');
    const { page } = app;
    const boxes = messageBoxes(page);
    await page.getByRole('button', { name: 'Summary' }).click();
    const row = page.locator('.data-table tbody tr', { hasText: '4 West' });
    const englishCell = async () => {
      const headers = await page.locator('.data-table thead th').allTextContents();
      return row.locator('td').nth(headers.indexOf('English')).textContent();
    };
    const before = await englishCell();
    await row.locator('td').first().click();
    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.getByRole('heading').textContent()).toBe('Form 4 West — Student Marks Matrix');
    const cell = dialog.locator('tbody tr').first().locator('input[aria-label$=" English"]');
    await cell.waitFor();
    const old = Number(await cell.inputValue());
    await cell.fill(old > 50 ? '0' : '100');
    await dialog.getByRole('button', { name: 'Save Matrix Changes' }).click();
    await expect.poll(() => boxes).toEqual(['Matrix saved successfully']);
    await dialog.getByRole('button', { name: 'Close' }).click();
    expect(await englishCell()).toBe(before);
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect.poll(englishCell).not.toBe(before);
  });

  it('refuses a teacher a subject they do not teach in that class', async () => {
    const app = await openScreen('Teacher', '/academic', '.stat-grid');
    const { page } = app;
    const boxes = messageBoxes(page);
    // Mathematics is hers to mark only in Form 2 East, where she is the class teacher.
    await chooseEntry(app, { className: '3', stream: 'All Streams', subject: 'Mathematics', term: '2', exam: 'CAT2' });
    const first = page.locator('.data-table tbody input[type=number]').first();
    await first.fill('55');
    await page.getByRole('button', { name: 'Save Marks' }).click();
    await expect.poll(() => boxes).toEqual(['You are not authorised to enter marks for this subject and class.']);
  });

  it('saves a bulk ZIP and a single report form', async () => {
    const app = await openScreen('Principal', '/report-forms', '.filter-row');
    const { page } = app;
    const boxes = messageBoxes(page);
    await page.getByLabel('Grade').selectOption('Form 2');
    await page.getByLabel('Stream').selectOption('East');
    const rows = page.locator('.data-table tbody tr');
    await expect.poll(() => rows.count()).toBeGreaterThanOrEqual(25);
    expect(await rows.first().locator('td').nth(5).textContent()).toBe('✅ Complete');

    await page.getByRole('button', { name: '📄 Bulk Generate' }).click();
    await expect.poll(() => boxes, { timeout: 30_000 }).toEqual(['Bulk report forms generated!']);
    const zip = savedFile(app, /^Report_Forms_Form_2_East_T1_\d{4}\.zip$/);
    expect(zip?.subarray(0, 4).toString('binary')).toBe('PK\x03\x04');

    const admission = (await rows.first().locator('td').nth(2).textContent())!;
    await rows.first().getByRole('button', { name: '📄 Generate' }).click();
    await expect.poll(() => boxes.length, { timeout: 30_000 }).toBe(2);
    expect(boxes[1]).toBe('Report form generated successfully!');
    const pdf = savedFile(app, new RegExp(`^Report_Form_${admission}_.*\\.pdf$`));
    expect(pdf?.subarray(0, 5).toString()).toBe('%PDF-');
  });

  it('shows a report card with the term dates and keeps edited remarks', async () => {
    const app = await openScreen('Principal', '/reports', '.filter-row');
    const { page } = app;
    const boxes = messageBoxes(page);
    await page.getByRole('heading', { name: 'Academic Term Dates' }).waitFor();
    await page.getByPlaceholder('Type name or adm number...').fill('4200');
    await page.getByRole('listbox').getByRole('button').first().click();
    await page.getByRole('button', { name: '👁 View Report' }).click();
    const card = page.getByLabel('Report card');
    await card.waitFor();
    const text = (await card.textContent())!;
    expect(text).toContain('TUMAINI HILLS SECONDARY SCHOOL');
    expect(text).toContain('Closing Date: 2026-04-02');
    expect(text).toContain('Next Term Opens: 2026-04-27');
    await card.getByPlaceholder("Enter Principal's Remarks...").fill('Keep it up.');
    await card.getByRole('button', { name: '💾 Save & Update Remarks' }).click();
    await expect.poll(() => boxes).toEqual(['Remarks saved successfully!']);
    await page.getByRole('button', { name: '👁 View Report' }).click();
    await expect.poll(() => card.getByPlaceholder("Enter Principal's Remarks...").inputValue()).toBe('Keep it up.');
  });
});

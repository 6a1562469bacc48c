import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';

const openApp = appPerTest();

// The screen needs the settings, term-date and exam-configuration paths of the
// reference server; until it serves them these tests are skipped and say why.
const served = async (path: string) => (await fetch(new URL(path, inject('e2e').serverURL))).status !== 404;
const ready = (await served('/edu/api/v1/settings')) && (await served('/edu/api/v1/term-dates')) && (await served('/edu/api/v1/settings/exam-configs'));
const suite = ready ? 'school settings' : 'school settings (skipped: the reference server does not serve the settings paths yet)';

function messageBoxes(page: Page): string[] {
  const seen: string[] = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    void dialog.accept();
  });
  return seen;
}

async function openSettings(app: App) {
  await signInAs(app, 'Principal');
  await app.go('/settings');
  await expectRoute(app, '/settings');
  await app.page.getByRole('heading', { name: 'School Settings' }).waitFor();
  return app;
}
const notice = (app: App) => app.page.locator('.page-content > .alert-box');
const saveAll = (app: App) => app.page.getByRole('button', { name: 'Save All Settings' }).click();

describe.skipIf(!ready)(suite, () => {
  it('shows the school record and keeps an edit across a reload', async () => {
    const app = await openSettings(await openApp());
    const { page } = app;
    expect(await page.getByLabel('School Name').inputValue()).toBe(await page.locator('.sidebar-school').textContent());
    expect(await page.locator('.card', { hasText: 'Class Configuration' }).textContent()).toContain('Form 1, Form 2, Form 3, Form 4');

    // Both go back to what they were: later files read the demo's motto and centre code.
    const motto = page.getByLabel('Motto');
    const original = await motto.inputValue();
    const centreCode = await page.getByLabel('KNEC Centre Code').inputValue();
    await motto.fill('Excellence in service');
    await page.getByLabel('KNEC Centre Code').fill('31512345');
    await saveAll(app);
    await expect.poll(() => notice(app).textContent()).toBe('✓ Settings saved successfully');

    await page.reload();
    await page.getByRole('heading', { name: 'School Settings' }).waitFor();
    expect(await page.getByLabel('Motto').inputValue()).toBe('Excellence in service');
    expect(await page.getByLabel('KNEC Centre Code').inputValue()).toBe('31512345');
    await page.getByLabel('Motto').fill(original);
    await page.getByLabel('KNEC Centre Code').fill(centreCode);
    await saveAll(app);
    await expect.poll(() => notice(app).textContent()).toBe('✓ Settings saved successfully');
  });

  it('the assessment-number preference shows its field in the enrolment form', async () => {
    const app = await openSettings(await openApp());
    const { page } = app;
    const preference = page.getByLabel('Use Assessment Numbers (CBC)');
    await preference.check();
    await saveAll(app);
    await expect.poll(() => notice(app).textContent()).toBe('✓ Settings saved successfully');

    await app.go('/students');
    await page.getByRole('button', { name: '+ Enroll Student' }).click();
    await page.getByPlaceholder('CBC assessment tracking number').waitFor();

    await app.go('/settings');
    await page.getByLabel('Use Assessment Numbers (CBC)').uncheck();
    await saveAll(app);
    await expect.poll(() => notice(app).textContent()).toBe('✓ Settings saved successfully');
  });

  it('adds and edits the dates of a term, refusing a closing date that is not after the opening', async () => {
    const app = await openSettings(await openApp());
    const { page } = app;
    const card = page.locator('.card', { hasText: 'Term Dates' });
    await card.getByRole('button', { name: '+ Add New' }).click();
    await card.getByLabel('Term').selectOption('3');
    await card.getByLabel('Year').fill('2031');
    await card.getByLabel('Opening Date').fill('2031-11-03');
    await card.getByLabel('Closing Date').fill('2031-11-03');
    await card.getByRole('button', { name: 'Save Dates' }).click();
    expect(await card.getByRole('alert').textContent()).toBe('Opening date must be before closing date');

    await card.getByLabel('Opening Date').fill('2031-09-01');
    await card.getByLabel('Closing Date').fill('2031-11-21');
    await card.getByRole('button', { name: 'Save Dates' }).click();
    await expect.poll(() => notice(app).textContent()).toBe('✓ Term dates updated successfully');
    const row = card.locator('tbody tr', { hasText: '2031' });
    const cells = await row.locator('td').evaluateAll((tds) => tds.slice(0, 4).map((td) => td.textContent ?? ''));
    expect(cells.slice(0, 2)).toEqual(['Term 3', '2031']);
    expect(cells[2]).toMatch(/^01 Sept? 2031$/);
    expect(cells[3]).toBe('21 Nov 2031');

    await row.getByRole('button', { name: 'Edit' }).click();
    expect(await card.getByText('Edit Term 3 — 2031').count()).toBe(1);
    expect(await card.getByLabel('Closing Date').inputValue()).toBe('2031-11-21');
    await card.getByLabel('Closing Date').fill('2031-11-28');
    await card.getByRole('button', { name: 'Save Dates' }).click();
    await expect.poll(() => row.locator('td').nth(3).textContent()).toBe('28 Nov 2031');
    expect(await card.locator('tbody tr', { hasText: '2031' }).count()).toBe(1);
  });

  it('adds an exam with a code from its name, warns about the weights, saves and deletes it', async () => {
    const app = await openSettings(await openApp());
    const { page } = app;
    const boxes = messageBoxes(page);
    const card = page.locator('.exam-config');
    const rows = card.locator('tbody tr');
    const before = await rows.count();

    await card.getByRole('button', { name: '+ Add Exam' }).click();
    const added = rows.nth(before);
    await added.getByLabel('Exam Name').fill('Mock Exam 7');
    expect(await added.getByLabel('Code').inputValue()).toBe('mockexam7');
    await added.getByLabel('Weight %').fill('12.5');
    await card.getByRole('button', { name: 'Save Exam Configuration' }).click();
    await expect.poll(() => notice(app).textContent()).toBe('✓ Exam configurations saved successfully');
    expect(boxes[0]).toMatch(/^Warning: The total weight of exams contributing to the aggregate is [\d.]+%, not 100%\. Are you sure you want to save\?$/);

    await page.reload();
    await page.getByRole('heading', { name: 'School Settings' }).waitFor();
    const saved = card.locator('tbody tr').filter({ has: page.locator('input[value="mockexam7"]') });
    expect(await saved.getByLabel('Weight %').inputValue()).toBe('12.5');
    await saved.getByLabel('Remove exam').click();
    await expect.poll(() => notice(app).textContent()).toBe('✓ Exam configuration deleted');
    await page.reload();
    await page.getByRole('heading', { name: 'School Settings' }).waitFor();
    expect(await card.locator('input[value="mockexam7"]').count()).toBe(0);
    expect(boxes.at(-1)).toBe('Delete this exam configuration? This will NOT delete existing marks.');
  });
});

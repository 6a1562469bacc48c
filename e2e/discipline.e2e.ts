import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';

const openApp = appPerTest();

// The screen needs the discipline paths of the reference server; until it serves
// them these tests are skipped and say why.
const ready = (await fetch(new URL('/edu/api/v1/students/discipline', inject('e2e').serverURL))).status !== 404;
const suite = ready ? 'discipline and merit' : 'discipline and merit (skipped: the reference server does not serve the discipline paths yet)';

function messageBoxes(page: Page): string[] {
  const seen: string[] = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    void dialog.accept();
  });
  return seen;
}

let made = 0;
const unique = (what: string) => `${what} ${Date.now().toString(36).slice(-4)}${++made}`;

async function openScreen(role: string) {
  const app = await openApp();
  await signInAs(app, role);
  await app.go('/discipline');
  await expectRoute(app, '/discipline');
  await app.page.locator('.stat-grid').waitFor();
  return app;
}
const caseRow = (app: App, text: string) => app.page.locator('.data-table tbody tr', { hasText: text });
const stat = (app: App, label: string) => app.page.locator('.stat-card', { hasText: label }).locator('.stat-value').textContent();

describe.skipIf(!ready)(suite, () => {
  it('records a high-severity case, notifies the guardian, edits and resolves it, then deletes it', async () => {
    const app = await openScreen('Principal');
    const { page } = app;
    const boxes = messageBoxes(page);
    const unresolved = Number(await stat(app, 'Unresolved'));
    const description = unique('Fighting in the dining hall');

    // A learner from the register's last page: the form searches, and the list names, the whole register.
    type RegisterPage = { students: { name: string; admission_number: string }[]; total_pages: number };
    const first = (await page.evaluate(() => window.corvalen!.call('ListStudents', [1, '', '', '']))) as RegisterPage;
    expect(first.total_pages).toBeGreaterThan(1);
    const last = (await page.evaluate((n) => window.corvalen!.call('ListStudents', [n, '', '', '']), first.total_pages)) as RegisterPage;
    const learner = last.students.at(-1)!;

    await page.getByRole('button', { name: '+ Record Case' }).click();
    const form = page.locator('.case-form');
    const lookup = form.getByPlaceholder('Search by name or admission number...');
    await lookup.fill('a');
    await form.locator('.suggestions li').first().waitFor();
    expect(await form.locator('.suggestions li').count()).toBeLessThanOrEqual(8);
    await lookup.fill(learner.admission_number);
    const suggestion = form.locator('.suggestions li', { hasText: learner.name });
    const picked = (await suggestion.textContent())!;
    expect(picked).toBe(`${learner.name} (${learner.admission_number})`);
    await suggestion.click();
    expect(await form.locator('.selected-line').textContent()).toContain(picked);
    await form.getByLabel('Type *').selectOption('Suspension');
    await form.getByLabel('Severity').selectOption('high');
    await form.getByLabel('Term').selectOption('1');
    await form.getByLabel('Description *').fill(description);
    await form.getByLabel('Action Taken').fill('Sent home for three days');
    await form.getByRole('button', { name: 'Save' }).click();
    await form.waitFor({ state: 'detached' });

    const row = caseRow(app, description);
    const studentName = picked.replace(/ \([^)]*\)$/, '');
    // The list reloads after the save: the row and the counts come with it.
    await row.waitFor();
    expect(await row.locator('td').evaluateAll((tds) => tds.slice(0, 4).map((td) => td.textContent))).toEqual([studentName, 'Suspension', 'High', 'discipline']);
    expect(Number(await stat(app, 'Unresolved'))).toBe(unresolved + 1);

    await row.getByRole('button', { name: '📱 Notify' }).click();
    await row.getByText('📱 Sent').waitFor();
    expect(await row.getByRole('button', { name: '📱 Notify' }).count()).toBe(0);

    await row.getByRole('button', { name: 'Edit' }).click();
    const edit = page.locator('.case-form');
    expect(await edit.getByRole('heading').textContent()).toBe('Edit Case');
    await edit.getByLabel('Action Taken').fill('Parents met the principal');
    await edit.getByRole('button', { name: 'Update' }).click();
    await edit.waitFor({ state: 'detached' });
    await expect.poll(() => row.locator('td').nth(7).textContent()).toBe('Parents met the principal');

    await row.getByRole('button', { name: 'Resolve' }).click();
    await expect.poll(() => row.locator('td').nth(8).textContent()).toBe('Resolved');
    expect(await row.getByText('📱 Sent').count()).toBe(1);

    await row.getByRole('button', { name: '🗑️' }).click();
    await row.waitFor({ state: 'detached' });
    expect(boxes).toEqual([
      "Send an SMS notification to the student's guardian?",
      'Mark this case as resolved?',
      'Are you sure you want to delete this case? This action cannot be undone.',
    ]);
  });

  it('a merit goes out with low severity, and the filters find it', async () => {
    const app = await openScreen('Principal');
    const { page } = app;
    const description = unique('Won the county music festival');
    await page.getByRole('button', { name: '+ Record Case' }).click();
    const form = page.locator('.case-form');
    await form.getByPlaceholder('Search by name or admission number...').fill('a');
    await form.locator('.suggestions li').first().click();
    await form.getByLabel('Severity').selectOption('high');
    await form.getByLabel('Category').selectOption('merit');
    expect(await form.getByLabel('Type *').inputValue()).toBe('');
    await form.getByLabel('Type *').selectOption('Commendation');
    await form.getByLabel('Description *').fill(description);
    await form.getByRole('button', { name: 'Save' }).click();
    await form.waitFor({ state: 'detached' });

    const row = caseRow(app, description);
    await row.waitFor();
    expect(await row.locator('td').evaluateAll((tds) => tds.slice(1, 4).map((td) => td.textContent))).toEqual(['Commendation', 'Low', 'merit']);
    await page.getByLabel('Type filter').selectOption('Warning');
    expect(await row.count()).toBe(0);
    await page.getByLabel('Type filter').selectOption('Commendation');
    await page.getByPlaceholder('Search student or description...').fill(description.toUpperCase());
    await expect.poll(() => page.locator('.data-table tbody tr').count()).toBe(1);
    expect(await page.locator('.record-count').textContent()).toBe('1 records');
  });

  it('a view-only user sees the cases without any actions', async () => {
    const app = await openApp();
    const { page } = app;
    await signInAs(app, 'Principal');
    const description = unique('Late for assembly');
    const student = await page.evaluate(() => window.corvalen!.call('ListStudents', [1, '', '', ''])) as { students: { id: number }[] };
    await page.evaluate(
      ([id, text]) =>
        window.corvalen!.call('CreateDisciplineCase', [
          { student_id: id, category: 'discipline', type: 'Warning', severity: 'high', description: text, incident_date: '2026-02-10' },
        ]),
      [student.students[0].id, description] as const,
    );
    await page.getByTitle('Logout').click();
    await expectRoute(app, '/login');

    await signInAs(app, 'Clerk');
    await app.go('/discipline');
    await caseRow(app, description).waitFor();
    expect(await page.getByRole('button', { name: '+ Record Case' }).count()).toBe(0);
    expect(await caseRow(app, description).locator('td').last().textContent()).toBe('');
  });
});

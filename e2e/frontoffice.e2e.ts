import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';

const openApp = appPerTest();
let made = 0;
const unique = (what: string) => `${what} ${Date.now().toString(36).slice(-4)}${++made}`;

async function openAs(role: string, path: string) {
  const app = await openApp();
  await signInAs(app, role);
  await app.go(path);
  await expectRoute(app, path);
  return app;
}

const rows = (page: Page) => page.locator('.data-table tbody tr');
const row = (page: Page, text: string) => rows(page).filter({ hasText: text });

/** Where the devshell's save dialog put a file of this name (each app saves in a folder of its own). */
function savedFile(app: App, name: string): string | undefined {
  return readdirSync(app.env.workDir)
    .filter((d) => d.startsWith('save-'))
    .map((d) => join(app.env.workDir, d, name))
    .find((path) => existsSync(path));
}

async function registerShows(app: App, search: string, name: string) {
  await app.go(`/students?search=${encodeURIComponent(search)}`);
  await row(app.page, name).first().waitFor();
  expect(await app.page.getByPlaceholder('Search students...').inputValue()).toBe(search);
}

describe('front office', () => {
  it('apply, review, accept and enrol; the letter names the learner; the learner is in the register', async () => {
    const app = await openAs('Principal', '/admissions');
    const { page } = app;
    const name = unique('Zawadi Achieng');
    await page.getByRole('button', { name: '+ New Application' }).click();
    const form = page.getByRole('dialog');
    await form.getByLabel('Full Name').fill(name);
    await form.getByLabel('Date of Birth').fill('2012-03-09');
    await form.getByLabel('Applying for Form').selectOption('2');
    await form.getByLabel('Guardian Name').fill('Mrs. Ruth Achieng');
    await form.getByRole('button', { name: 'Save' }).click();
    await form.waitFor({ state: 'detached' });
    const application = row(page, name);
    await expect.poll(() => application.locator('.badge').textContent()).toBe('pending');

    await application.getByRole('button', { name: 'Review' }).click();
    await page.getByRole('dialog').getByLabel('Review Notes').fill('Strong results');
    await page.getByRole('dialog').getByRole('button', { name: 'Accept' }).click();
    await expect.poll(() => application.locator('.badge').textContent()).toBe('accepted');

    await application.getByRole('button', { name: 'Letter' }).click();
    const id = (await app.page.evaluate(
      ([n]) => window.corvalen!.call('ListAdmissions', ['accepted']) as Promise<{ applications: { id: number; name: string }[] }>,
      [name],
    )).applications.find((a) => a.name === name)!.id;
    await expect.poll(() => savedFile(app, `Admission_Letter_${id}.pdf`)).toBeTruthy();
    const letter = savedFile(app, `Admission_Letter_${id}.pdf`)!;
    expect(readFileSync(letter).subarray(0, 5).toString()).toBe('%PDF-');
    expect(execFileSync('pdftotext', [letter, '-']).toString()).toContain(name);

    await application.getByRole('button', { name: 'Enroll' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Enroll' }).click();
    const notice = page.locator('.alert-success');
    await expect.poll(() => notice.textContent()).toMatch(new RegExp(`^${name} enrolled with admission number \\S+\\.$`));
    const number = /admission number (\S+)\.$/.exec((await notice.textContent())!)![1];
    await expect.poll(() => application.locator('.badge').textContent()).toBe('enrolled');
    expect(await application.getByRole('button').count()).toBe(0);

    await registerShows(app, number, name);
    expect(await row(page, name).locator('td').nth(2).textContent()).toMatch(/^Form 2 /);
  });

  it('a stream change shows in the transfers list and the register', async () => {
    const app = await openAs('Principal', '/transfers');
    const { page } = app;
    const learner = (await page.evaluate(() => window.corvalen!.call('ListStudents', [1, '', '3', 'North']))) as {
      students: { name: string; admission_number: string }[];
    };
    const { name, admission_number } = learner.students[0];
    await page.getByRole('button', { name: '+ Record Transfer' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Select Student').fill(admission_number);
    await dialog.getByRole('option').filter({ hasText: admission_number }).click();
    await dialog.getByLabel('New Stream').fill('West');
    await dialog.getByLabel('Reason for Transfer').fill('Parent asked for West');
    await dialog.getByRole('button', { name: 'Record Transfer' }).click();
    await dialog.waitFor({ state: 'detached' });
    // The list reloads after the dialog closes: wait for the new row before reading it.
    const recorded = row(page, 'Parent asked for West').filter({ hasText: name });
    await recorded.waitFor();
    expect(await recorded.locator('td').evaluateAll((tds) => tds.slice(1, 5).map((td) => td.textContent))).toEqual([
      name,
      'Form 3 North',
      'Form 3 West',
      'Stream Change',
    ]);
    await registerShows(app, admission_number, name);
    expect(await row(page, name).locator('td').nth(2).textContent()).toBe('Form 3 West');
  });

  it('the QR lookup finds a learner by admission number and says when nothing matches', async () => {
    const app = await openAs('Clerk', '/qr-lookup');
    const { page } = app;
    const field = page.getByPlaceholder('Scan or type QR ID / Admission No.');
    await field.fill(' 4100 ');
    await field.press('Enter');
    await page.locator('.qr-result .qr-name').waitFor();
    expect(await page.locator('.qr-result .badge').textContent()).toBe('Student');
    expect(await page.locator('.qr-result code').textContent()).toMatch(/^STU-\d{6}$/);
    await field.fill('NO-SUCH-ID');
    await page.getByRole('button', { name: 'Look up' }).click();
    await page.getByText('No student or staff found for "NO-SUCH-ID".').waitFor();
  });

  it('a global search hit opens the register on that student', async () => {
    const app = await openAs('Principal', '/dashboard');
    const { page } = app;
    const first = (await page.evaluate(() => window.corvalen!.call('ListStudents', [1, '4101', '', '']))) as { students: { name: string }[] };
    const name = first.students[0].name;
    await page.getByLabel('Global search').fill(name.split(' ').slice(0, 2).join(' '));
    const hit = page.locator('.global-search-hit').filter({ hasText: name }).first();
    await hit.click();
    await expect.poll(() => app.route()).toMatch(/^\/students\?search=/);
    await row(page, name).first().waitFor();
    expect(await page.getByPlaceholder('Search students...').inputValue()).not.toBe('');
  });

  it('a teacher (no students/create) sees no New Application and no Enroll', async () => {
    const app = await openAs('Teacher', '/admissions');
    const { page } = app;
    await page.locator('.admission-card').first().waitFor();
    await page.locator('.admission-card').filter({ hasText: 'accepted' }).click();
    await rows(page).first().waitFor();
    expect(await page.getByRole('button', { name: '+ New Application', exact: true }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Enroll', exact: true }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Letter' }).count()).toBeGreaterThan(0);
  });
});

import { existsSync, readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { appPerTest, expectRoute, signIn, signInAs, type App } from './harness';

const openApp = appPerTest();

// The register needs the students area of the reference server; until it serves it
// these tests are skipped and say why.
async function serves(path: string): Promise<boolean> {
  const reply = await fetch(new URL(path, inject('e2e').serverURL));
  return reply.status !== 404;
}
const ready = (await serves('/edu/api/v1/students/1/performance')) && (await serves('/edu/api/v1/students/discipline'));
const suite = ready ? 'student register' : 'student register (skipped: the reference server does not serve the students area yet)';

/** Every alert and confirm the page raises, answered yes. */
function messageBoxes(page: Page): string[] {
  const seen: string[] = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    void dialog.accept();
  });
  return seen;
}

/** A bound method called straight through the page's bridge, to set up data. */
function bridge<T = unknown>(app: App, method: string, ...args: unknown[]): Promise<T> {
  return app.page.evaluate(([m, a]) => window.corvalen!.call(m as string, a as unknown[]), [method, args] as const) as Promise<T>;
}

async function openRegister(app: App, role: string) {
  await signInAs(app, role);
  await app.go('/students');
  await expectRoute(app, '/students');
  // The register's own rows (each has its View button), not the dashboard's table on its way out.
  await app.page.locator('.data-table tbody tr').first().getByRole('button', { name: 'View' }).waitFor();
  return app;
}

const rows = (app: App) => app.page.locator('.data-table tbody tr');
const row = (app: App, text: string) => rows(app).filter({ hasText: text });
const details = (app: App) => app.page.getByRole('dialog').filter({ hasText: 'Student Details' });
let made = 0;
const unique = (what: string) => `${what} ${Date.now().toString(36).slice(-4)}${++made}`;

async function search(app: App, text: string) {
  await app.page.getByPlaceholder('Search students...').fill(text);
  await app.page.locator('.loading-indicator').waitFor({ state: 'detached' });
}

/** A 1200 x 600 picture drawn by the browser, as a PNG file to pick. */
async function widePicture(page: Page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 1200;
    canvas.height = 600;
    const g = canvas.getContext('2d')!;
    g.fillStyle = '#3fb950';
    g.fillRect(0, 0, 1200, 600);
    return canvas.toDataURL('image/png').split(',')[1];
  });
  return { name: 'portrait.png', mimeType: 'image/png', buffer: Buffer.from(base64, 'base64') };
}

describe.skipIf(!ready)(suite, () => {
  it('searches, filters and pages through the seeded school', async () => {
    const app = await openRegister(await openApp(), 'Principal');
    const { page } = app;
    expect(await rows(app).count()).toBeGreaterThan(10);
    expect(await page.locator('.pager').isVisible()).toBe(true);

    const first = (await rows(app).first().locator('td').nth(1).textContent())!;
    await page.locator('.pager').getByRole('button', { name: '2', exact: true }).click();
    await expect.poll(() => page.locator('.pager [aria-current="page"]').textContent()).toBe('2');
    await expect.poll(() => rows(app).first().locator('td').nth(1).textContent()).not.toBe(first);

    // A search goes back to page 1 and finds the student by admission number.
    const wanted = (await rows(app).nth(3).locator('td').nth(1).textContent())!;
    await search(app, wanted);
    await expect.poll(() => rows(app).locator('td:nth-child(2)').allTextContents()).toEqual([wanted]);
    await search(app, '');

    await page.getByLabel('Class filter').selectOption({ label: 'Form 3' });
    await page.getByLabel('Stream filter').selectOption('North');
    await expect.poll(async () => new Set(await rows(app).locator('td:nth-child(3)').allTextContents())).toEqual(new Set(['Form 3 North']));
  });

  it('starts its search from the address, as a link from elsewhere gives it', async () => {
    const app = await openRegister(await openApp(), 'Principal');
    const { page } = app;
    type Listed = { students: { name: string; admission_number: string }[]; total_pages: number };
    const first = await bridge<Listed>(app, 'ListStudents', 1, '', '', '');
    const far = (await bridge<Listed>(app, 'ListStudents', first.total_pages, '', '', '')).students.at(-1)!;
    for (const [text, admission] of [[far.admission_number, far.admission_number], [far.name, far.admission_number]]) {
      await app.go(`/students?search=${encodeURIComponent(text)}`);
      await expect.poll(() => page.getByPlaceholder('Search students...').inputValue()).toBe(text);
      await expect.poll(() => rows(app).locator('td:nth-child(2)').allTextContents()).toEqual([admission]);
    }
  });

  it('enrols a student with a photo scaled to a JPEG, edits, and deletes them', async () => {
    const app = await openRegister(await openApp(), 'Principal');
    const { page } = app;
    const boxes = messageBoxes(page);
    const name = unique('Zawadi Achieng');

    await page.getByRole('button', { name: '+ Enroll Student' }).click();
    const form = page.getByRole('dialog');
    await form.getByTestId('photo-picker').setInputFiles(await widePicture(page));
    await expect.poll(() => form.locator('.photo-preview img').getAttribute('src')).toMatch(/^data:image\/jpeg;base64,/);
    await form.getByLabel('Admission Number').fill(name.slice(-5).toUpperCase());
    await form.getByLabel('Full Name').fill(name);
    await form.getByLabel('Class', { exact: true }).selectOption({ label: 'Form 2' });
    await form.getByLabel('Stream').selectOption('West');
    await form.getByLabel('Gender').selectOption('F');
    await form.getByLabel('Date of Birth').fill('2011-05-14');
    await form.getByLabel('Guardian Name').fill('Mrs. Rehema Achieng');
    await form.getByLabel('Guardian Phone').fill('0711222333');
    await form.getByRole('button', { name: 'Save' }).click();
    await form.waitFor({ state: 'detached' });

    await search(app, name);
    const enrolled = row(app, name);
    expect(await enrolled.locator('td').nth(2).textContent()).toBe('Form 2 West');
    const size = await enrolled.locator('img').evaluate(async (img: HTMLImageElement) => {
      await img.decode();
      return [img.naturalWidth, img.naturalHeight, img.src.slice(0, 23)];
    });
    // The list carries the server's square thumbnail; the 300 x 150 photo comes with the student alone.
    expect(size).toEqual([64, 64, 'data:image/jpeg;base64,']);
    const id = (await bridge<{ students: { id: number; name: string }[] }>(app, 'ListStudents', 1, name, '', '')).students[0].id;
    const photoSize = async () =>
      page.evaluate(async (url: string) => {
        const img = new Image();
        img.src = url;
        await img.decode();
        return [img.naturalWidth, img.naturalHeight];
      }, (await bridge<{ photo_url: string }>(app, 'GetStudent', id)).photo_url);
    expect(await photoSize()).toEqual([300, 150]);

    await enrolled.getByRole('button', { name: 'Edit' }).click();
    expect(await form.getByLabel('Gender').inputValue()).toBe('F');
    await form.getByLabel('Guardian Name').fill('Mr. Baraka Achieng');
    await form.getByRole('button', { name: 'Save' }).click();
    await form.waitFor({ state: 'detached' });
    await expect.poll(() => enrolled.locator('td').nth(3).textContent()).toBe('Mr. Baraka Achieng0711222333');
    expect(await photoSize()).toEqual([300, 150]);  // the form sent back the thumbnail: the photo stayed

    await enrolled.getByRole('button', { name: 'Del' }).click();
    await page.getByText('No students found').waitFor();
    expect(boxes).toEqual(['Delete this student? This cannot be undone.']);
  });

  it('details: overview, access code, leaving certificate, report, results and a case logged as resolved', async () => {
    const app = await openRegister(await openApp(), 'Principal');
    const { page } = app;
    const boxes = messageBoxes(page);
    const first = rows(app).first();
    const admission = (await first.locator('td').nth(1).textContent())!;
    const student = (await bridge<{ students: { id: number; admission_number: string }[] }>(app, 'ListStudents', 1, admission, '', '')).students.find(
      (s) => s.admission_number === admission,
    )!;
    await first.getByRole('button', { name: 'View' }).click();
    const dialog = details(app);
    await dialog.waitFor();
    expect(await dialog.locator('.student-header').textContent()).toContain(admission);

    const code = dialog.locator('.access-code');
    await expect.poll(() => code.textContent()).toMatch(/^\w{4,}$/);
    const before = await code.textContent();
    await dialog.getByRole('button', { name: 'Regenerate' }).click();
    await expect.poll(() => code.textContent()).not.toBe(before);
    expect(await code.textContent()).toMatch(/^\w{4,}$/);

    await dialog.getByRole('button', { name: '📄 Leaving Cert' }).click();
    await expect.poll(() => boxes.length).toBe(2);
    const saved = boxes[1];
    expect(saved).toMatch(/\.pdf$/);
    expect(existsSync(saved) && readFileSync(saved).subarray(0, 5).toString()).toBe('%PDF-');

    await dialog.getByRole('button', { name: '📨 Send Report' }).click();
    const report = page.getByRole('dialog').filter({ hasText: 'Send Report:' });
    await report.getByLabel('Term').selectOption('2');
    await report.getByRole('button', { name: '📱 Send via SMS' }).click();
    await report.waitFor({ state: 'detached' });
    expect(boxes[2]).toBe('Report sent successfully!');

    // The Performance tab shows what the server holds for this student.
    const performance = await bridge<{ results?: { year: number; term: number; mean_score: number; mean_grade: string }[] }>(app, 'GetStudentPerformance', student.id);
    await dialog.getByRole('tab', { name: 'Performance' }).click();
    // Every seeded student has marks from last year's terms on.
    const results = performance.results ?? [];
    expect(results.length).toBeGreaterThan(0);
    const shown = await dialog.locator('tbody tr:not(.breakdown)').evaluateAll((trs) => trs.map((tr) => Array.from(tr.children, (td) => td.textContent)));
    expect(shown).toEqual(results.map((r) => [String(r.year), `Term ${r.term}`, r.mean_score.toFixed(1), r.mean_grade]));
    await dialog.locator('tbody tr').first().click();
    await dialog.getByText('Subject Breakdown').waitFor();
    expect(await dialog.locator('.breakdown .badge').count()).toBeGreaterThan(3);

    await dialog.getByRole('tab', { name: '⚠️ Discipline' }).click();
    await dialog.getByRole('button', { name: '+ Log Case' }).click();
    const description = unique('Settled on the spot');
    await dialog.getByLabel('Type').selectOption('Detention');
    await dialog.getByLabel('Description').fill(description);
    await dialog.getByLabel('Mark as resolved').check();
    await dialog.getByRole('button', { name: 'Save Case' }).click();
    const logged = dialog.locator('.case-item', { hasText: description });
    await logged.waitFor();
    expect(await logged.locator('.case-item-head').textContent()).toContain('✓ Resolved');
    expect(await logged.getByRole('button', { name: 'Resolve' }).count()).toBe(0);
  });

  it('promotes one stream of a form and tells how many moved', async () => {
    const app = await openRegister(await openApp(), 'Principal');
    const { page } = app;
    const stream = unique('Promo');
    await bridge(app, 'CreateStream', stream);
    for (const name of ['Imani Promo', 'Baraka Promo']) {
      await bridge(app, 'CreateStudent', { admission_number: unique('P').replace(' ', ''), name, form: 1, stream, gender: 'M' });
    }
    await page.reload();
    await page.locator('.data-table tbody tr').first().waitFor();

    await page.getByRole('button', { name: '↑ Promote Class' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Stream (optional — leave blank for all streams)').selectOption(stream);
    const promote = dialog.getByRole('button', { name: 'Promote Students' });
    await dialog.getByPlaceholder('Type PROMOTE').fill('promote');
    expect(await promote.isDisabled()).toBe(true);
    await dialog.getByPlaceholder('Type PROMOTE').fill('PROMOTE');
    await promote.click();
    await expect.poll(() => dialog.getByRole('status').textContent()).toBe('✓ Successfully promoted 2 student(s).');
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    await page.getByLabel('Stream filter').selectOption(stream);
    await expect.poll(() => rows(app).locator('td:nth-child(3)').allTextContents()).toEqual([`Form 2 ${stream}`, `Form 2 ${stream}`]);
  });

  it('a view-only user sees the register without edit and delete, and a refused resolve reaches an alert', async () => {
    const app = await openApp();
    const { page } = app;
    // The principal opens a case that the clerk will try to resolve.
    await signInAs(app, 'Principal');
    const { students } = await bridge<{ students: { id: number; admission_number: string }[] }>(app, 'ListStudents', 1, '', '', '');
    const target = students[0];
    const description = unique('Uniform not worn');
    await bridge(app, 'CreateDisciplineCase', { student_id: target.id, category: 'discipline', type: 'Warning', severity: 'low', description, incident_date: '2026-02-03' });
    await page.getByTitle('Logout').click();
    await expectRoute(app, '/login');

    await signIn(app, app.env.accounts.byRole.Clerk);
    await expectRoute(app, '/dashboard');
    await app.go('/students');
    // The register's own rows (the dashboard's tables may still be on the page).
    await rows(app).first().getByRole('button', { name: 'View' }).waitFor();
    expect(await page.getByRole('button', { name: '+ Enroll Student' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: '↑ Promote Class' }).count()).toBe(0);
    expect(await rows(app).first().getByRole('button').allTextContents()).toEqual(['View']);
    expect(await page.locator('.data-table').getByRole('button', { name: /^(Edit|Del)$/ }).count()).toBe(0);

    const boxes = messageBoxes(page);
    await search(app, target.admission_number);
    await row(app, target.admission_number).getByRole('button', { name: 'View' }).click();
    const dialog = details(app);
    await dialog.getByRole('tab', { name: '⚠️ Discipline' }).click();
    await dialog.locator('.case-item', { hasText: description }).getByRole('button', { name: 'Resolve' }).click();
    await expect.poll(() => boxes).toEqual(['permission denied: students/edit']);
    expect(await dialog.locator('.case-item', { hasText: description }).textContent()).toContain('⏳ Open');
  });
});

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';

const openApp = appPerTest();

/** A file the devshell's save dialog wrote under a name like this (each app saves in a folder of its own). */
function savedFile(app: App, name: RegExp): string | undefined {
  return readdirSync(app.env.workDir)
    .filter((d) => d.startsWith('save-'))
    .flatMap((d) => readdirSync(join(app.env.workDir, d)).map((f) => join(app.env.workDir, d, f)))
    .find((path) => name.test(path) && existsSync(path));
}

async function openScreen(role: string, path: string, app?: App) {
  const opened = app ?? (await openApp());
  await signInAs(opened, role);
  await opened.go(path);
  await expectRoute(opened, path);
  await opened.page.locator('.teaching-split').waitFor();
  return opened;
}

describe('TPAD appraisal', () => {
  it('takes a new appraisal from draft to agreed, saving ratings and evidence on the way', async () => {
    const app = await openScreen('Principal', '/tpad-appraisal');
    const { page } = app;
    await page.getByRole('button', { name: '＋ New Appraisal' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Teacher *').selectOption({ label: 'Lucy Wambui Gitonga' });
    await dialog.getByLabel('Appraiser (optional)').selectOption({ label: 'Mary Akinyi Ouma' });
    await dialog.getByRole('button', { name: 'Create Appraisal' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Appraisal created').waitFor();
    await page.getByRole('heading', { name: /^Lucy Wambui Gitonga — Term \d, \d{4}$/ }).waitFor();
    expect(await page.locator('[data-rating]').count()).toBe(7);

    const line = page.locator('[data-rating]').first();
    await line.getByLabel('Self rating').selectOption('3');
    await line.getByLabel('Appraiser rating').selectOption('4');
    await line.getByLabel('evidence').pressSequentially('Lesson notes', { delay: 10 });
    await line.getByText('Evidence: Lesson notes').waitFor();
    await page.getByText(/Overall: 4\.00\/5/).waitFor();

    for (const [button, notice] of [
      ['Submit self-assessment', 'Appraisal self-assessed'],
      ['Submit appraisal', 'Appraisal appraised'],
      ['Agree & sign off', 'Appraisal agreed'],
    ]) {
      await page.getByLabel("Teacher's comments").fill(`Comment before ${button}`);
      await page.getByRole('button', { name: button }).click();
      await page.getByText(notice, { exact: true }).waitFor();
    }
    expect(await page.getByRole('button', { name: 'Submit appraisal' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Reopen to Draft' }).count()).toBe(1);

    // The signed appraisal prints for the file, under the name the server gives it.
    const pdf = /TPAD_Lucy_?Wambui_?Gitonga_Term\d_\d{4}\.pdf$/;
    await page.getByRole('button', { name: '⬇ PDF' }).click();
    await expect.poll(() => savedFile(app, pdf), { timeout: 15_000 }).toBeTruthy();
    expect(readFileSync(savedFile(app, pdf)!).subarray(0, 5).toString()).toBe('%PDF-');

    // What was stored, read again from the server: the last comment and the evidence typed key by key.
    await page.reload();
    await page.locator('.teaching-split').waitFor();
    await page.locator('[data-appraisal]', { hasText: 'Lucy Wambui Gitonga' }).click();
    await page.getByText('Evidence: Lesson notes').waitFor();
    expect(await page.getByLabel("Teacher's comments").inputValue()).toBe('Comment before Agree & sign off');
  });
});

describe('lesson observation', () => {
  it('is shared by the observer, acknowledged by the teacher and reopened by the observer', async () => {
    const topic = `Poetry ${Date.now().toString(36).slice(-5)}`;
    let app = await openScreen('Principal', '/lesson-observation');
    let { page } = app;
    await page.getByRole('button', { name: '＋ New Observation' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Teacher being observed').selectOption({ label: 'Mary Akinyi Ouma' });
    await dialog.getByLabel('Subject').selectOption({ label: 'English' });
    await dialog.getByLabel('Lesson topic observed').fill(topic);
    await dialog.getByRole('button', { name: 'Create Observation' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText(`Topic: ${topic}`).waitFor();
    expect(await page.locator('[data-criterion]').count()).toBe(10);

    const first = page.locator('[data-criterion]').first();
    await first.getByRole('button', { name: '3' }).click();
    await first.getByLabel('Comment').pressSequentially('Clear start', { delay: 10 });
    await page.getByText(/Overall: 3\.00\/4/).waitFor();
    await page.getByLabel('Overall comments').fill('A lively lesson');
    await page.getByLabel('Recommendation').selectOption('Commended');
    await page.getByRole('button', { name: 'Share with teacher' }).click();
    await page.getByText('Observation shared').waitFor();
    await app.close();

    // The observed teacher acknowledges.
    app = await openScreen('Teacher', '/lesson-observation', await openApp());
    page = app.page;
    await page.locator('[data-observation]', { hasText: 'shared' }).filter({ hasText: 'English' }).first().click();
    await page.getByText(`Topic: ${topic}`).waitFor();
    expect(await page.locator('[data-criterion]').first().getByLabel('Comment').inputValue()).toBe('Clear start');
    await page.getByLabel('Your response').fill('Thank you, noted');
    await page.getByRole('button', { name: 'Acknowledge & sign off' }).click();
    await page.getByText('Observation acknowledged').waitFor();
    await page.getByText('Thank you, noted').waitFor();
    // Reopening is the observer's: the teacher is refused with the reason.
    await page.getByRole('button', { name: 'Reopen (reset to draft)' }).click();
    await page.getByText(/Only the observer \(Samuel Otieno Odhiambo\)/).waitFor();
    await app.close();

    app = await openScreen('Principal', '/lesson-observation', await openApp());
    page = app.page;
    await page.locator('[data-observation]', { hasText: 'acknowledged' }).filter({ hasText: 'Mary Akinyi Ouma' }).first().click();
    await page.getByText(`Topic: ${topic}`).waitFor();
    await page.getByRole('button', { name: 'Reopen (reset to draft)' }).click();
    await page.getByText('Observation reopened').waitFor();
    await page.getByRole('button', { name: 'Share with teacher' }).waitFor();
  });
});

describe('schemes of work and lesson plans', () => {
  it('creates a scheme as a teacher, adds a week, ticks it covered and records the work', async () => {
    const app = await openApp();
    await signInAs(app, 'Teacher');
    await app.go('/schemes-of-work');
    const { page } = app;
    await page.getByRole('heading', { name: 'Schemes & Records of Work' }).waitFor();
    const title = `Chemistry plan ${Date.now().toString(36).slice(-5)}`;
    await page.getByRole('button', { name: '＋ New Scheme' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'Create Scheme' }).click();
    await dialog.getByText('Select subject and class').waitFor();
    await dialog.getByLabel('Subject').selectOption({ label: 'Chemistry' });
    await dialog.getByLabel('Class').selectOption({ label: 'Form 3' });
    await dialog.getByLabel('Stream').selectOption('North');
    await dialog.getByLabel('Title (optional)').fill(title);
    await dialog.getByRole('button', { name: 'Create Scheme' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Scheme created').waitFor();

    await page.locator('[data-scheme]', { hasText: title }).click();
    await page.getByText('No entries yet — add the first week below.').waitFor();
    await page.getByRole('button', { name: '＋ Add weekly entry' }).click();
    await page.getByLabel('Strand / Topic').fill('Acids, bases and indicators');
    await page.getByLabel('Specific learning outcomes').fill('Classify substances as acids or bases');
    await page.getByRole('button', { name: 'Add Entry' }).click();
    await page.getByText('Entry added').waitFor();
    const entry = page.locator('[data-entry]', { hasText: 'Acids, bases and indicators' });
    await entry.getByRole('button', { name: 'Mark' }).click();
    await entry.getByRole('button', { name: /^✓ \d{2} \w{3}$/ }).waitFor();

    await page.getByRole('button', { name: '＋ Add Record' }).click();
    const record = page.getByRole('dialog');
    await record.getByLabel('Subject').selectOption({ label: 'Chemistry' });
    await record.getByLabel('Class').selectOption({ label: 'Form 3' });
    await record.getByLabel('Work covered').fill(`Indicators from plant extracts (${title})`);
    await record.getByRole('button', { name: 'Save Record' }).click();
    await record.waitFor({ state: 'detached' });
    await page.getByText('Record saved').waitFor();
    await page.getByRole('cell', { name: `Indicators from plant extracts (${title})` }).waitFor();
  });

  it('saves a lesson plan and deletes it', async () => {
    const app = await openApp();
    await signInAs(app, 'Principal');
    await app.go('/lesson-plans');
    const { page } = app;
    page.on('dialog', (box) => void box.accept());
    await page.getByRole('heading', { name: 'Lesson Plans', level: 2 }).waitFor();
    const strand = `Waves ${Date.now().toString(36).slice(-5)}`;
    await page.getByRole('button', { name: '＋ New Lesson Plan' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Subject').selectOption({ label: 'Physics' });
    await dialog.getByLabel('Class').selectOption({ label: 'Form 4' });
    await dialog.getByLabel('Strand / Topic').fill(strand);
    await dialog.getByRole('button', { name: 'Save Lesson Plan' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Lesson plan saved').waitFor();
    const row = page.locator('[data-plan]', { hasText: strand });
    await row.getByTitle('Delete').click();
    await page.getByText('Lesson plan deleted').waitFor();
    expect(await row.count()).toBe(0);
  });
});

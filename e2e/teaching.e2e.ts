import { describe, expect, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';

const openApp = appPerTest();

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

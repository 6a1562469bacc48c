import type { Download, Page } from 'playwright-core';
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

/** A bound method called the way the page calls it. */
const call = (app: App, method: string, args: unknown[]) =>
  app.page.evaluate(([m, a]) => window.corvalen!.call(m as string, a as unknown[]), [method, args] as const);

async function openAs(role: string, path: string) {
  const app = await openApp();
  await signInAs(app, role);
  await app.go(path);
  await expectRoute(app, path);
  return app;
}

async function textOf(download: Download): Promise<string> {
  const stream = await download.createReadStream();
  const chunks: Buffer[] = [];
  for await (const chunk of stream) chunks.push(Buffer.from(chunk));
  return Buffer.concat(chunks).toString('utf8');
}

describe('KNEC-CBA', () => {
  it('saves SBA scores and exports them in the upload file', async () => {
    const app = await openAs('Principal', '/knec-cba');
    const { page } = app;
    // The demo has no Grade 4: the server settles on Grade 7.
    await expect.poll(() => page.getByLabel('Grade', { exact: true }).inputValue()).toBe('7');
    await page.getByLabel('Learning Area').selectOption({ label: 'Mathematics' });
    const rows = page.locator('.data-table tbody tr');
    // Wait for the learners' rows and for the grid to settle: a reply that settles the
    // term or year loads once more, and that load resets what was typed.
    await rows.locator('input').first().waitFor();
    await page.waitForLoadState('networkidle');
    // The first learner with an assessment number gets 66, the next 91.
    const withNumber = rows.filter({ hasNot: page.locator('td.returns-missing') });
    const first = withNumber.nth(0);
    const second = withNumber.nth(1);
    const firstCells = await first.locator('td').allTextContents();
    // By the learner's name, so a re-render between reading and typing cannot move the score.
    await page.getByLabel(`SBA score of ${firstCells[0]}`, { exact: true }).fill('66');
    await second.locator('input').fill('91');
    expect(await rows.filter({ hasText: firstCells[1] }).locator('td').nth(4).textContent()).toBe('ME');
    await page.getByRole('button', { name: 'Save SBA Scores' }).click();
    await page.getByText('Saved 2 score(s).').waitFor();

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
    const term = await page.getByLabel('Term').inputValue();
    const year = await page.getByLabel('Year').inputValue();
    expect(download.suggestedFilename()).toBe(`knec_cba_g7_t${term}_${year}.csv`);
    const lines = (await textOf(download)).trim().split('\n');
    expect(lines[0]).toBe('centre_code,assessment_no,admission_no,name,grade,term,year,learning_area_code,learning_area,score,achievement_level');
    expect(lines).toContain(`32512101,${firstCells[2]},${firstCells[1]},${firstCells[0]},7,${term},${year},MAT,Mathematics,66,ME`);
    expect(lines.filter((l) => l.includes(',MAT,Mathematics,'))).toHaveLength(2);
  });
});

describe('Regulatory Integrations', () => {
  it('offers a teacher a new appraisal but no new upload without reports create', async () => {
    const app = await openAs('Teacher', '/regulatory');
    const { page } = app;
    await page.getByText('Upload Readiness', { exact: false }).waitFor();
    await page.getByRole('tab', { name: 'TPAD' }).click();
    await page.getByText('TPAD Summary').waitFor();
    await page.getByRole('button', { name: '+ New Appraisal' }).waitFor();
    await page.getByRole('tab', { name: 'KEMIS' }).click();
    await page.getByText('KEMIS Uploads Summary').waitFor();
    await page.locator('.data-table').waitFor();
    expect(await page.getByRole('button', { name: '+ New Upload' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Delete' }).count()).toBe(0);
  });
});

describe('Gov / KICD Notices', () => {
  it('shows a notice body with a script element without running it', async () => {
    const app = await openAs('Principal', '/gov-kicd-notices');
    const { page } = app;
    const boxes = messageBoxes(page);
    const title = `Circular ${Date.now().toString(36)}`;
    await page.getByRole('button', { name: '+ Create Notice' }).click();
    await page.getByLabel('Title *').fill(title);
    await page.getByLabel('Category').nth(1).selectOption('knec');
    await page.getByLabel('Status').selectOption('published');
    await page.getByLabel('Body (HTML)').fill('<p><em>Read me</em></p><script>window.ranScript = true</script><img src="x" onerror="window.ranScript = true">');
    await page.getByLabel('Source URL').fill('https://www.knec.ac.ke/circular');
    await page.getByRole('button', { name: 'Create Notice' }).click();
    const notice = page.locator('.notice-item', { hasText: title });
    await notice.waitFor();
    await notice.click();
    await notice.locator('em', { hasText: 'Read me' }).waitFor();
    await notice.getByText('View Original ↗').waitFor();
    expect(await notice.locator('.notice-html script, .notice-html img[onerror]').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { ranScript?: boolean }).ranScript ?? false)).toBe(false);
    expect(boxes).toEqual([]);
  });

});

describe('KNEC-CBA for a user without academic create', () => {
  it('shows the save refusal of a user who may view SBA scores but not record them', async () => {
    const app = await openAs('Principal', '/dashboard');
    const { page } = app;
    const staff = (await call(app, 'ListStaff', [])) as { id: number; email: string }[];
    const bursar = staff.find((s) => s.email === app.env.accounts.byRole.Bursar)!;
    // The demo's own overrides of the Bursar (stores, library, SMS) stay: later files rely on them.
    const overridesNow = async () => ((await call(app, 'ListPermissionOverrides', [])) as { id: number; staff_id: number }[]).filter((o) => o.staff_id === bursar.id);
    const before = new Set((await overridesNow()).map((o) => o.id));
    // Viewing SBA scores (academic) and the learning areas to choose from (departments).
    for (const module of ['academic', 'departments'])
      await call(app, 'CreatePermissionOverride', [{ staff_id: bursar.id, module, action: 'view', allowed: true }]);
    const switchTo = async (role: string) => {
      await page.getByTitle('Logout').click();
      await expectRoute(app, '/login');
      await signInAs(app, role);
    };
    try {
      await switchTo('Bursar');
      await app.go('/knec-cba');
      await expect.poll(() => page.getByLabel('Grade', { exact: true }).inputValue()).toBe('7');
      await page.getByLabel('Learning Area').selectOption({ label: 'Mathematics' });
      await page.locator('.data-table tbody tr input').first().fill('50');
      await page.getByRole('button', { name: 'Save SBA Scores' }).click();
      await page.getByRole('alert').filter({ hasText: 'permission denied: academic/create' }).waitFor();
    } finally {
      await switchTo('Principal');
      for (const o of await overridesNow()) if (!before.has(o.id)) await call(app, 'DeletePermissionOverride', [o.id]);
    }
  });
});

import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';

const openApp = appPerTest();

const ready = (await fetch(new URL('/edu/api/v1/timetable/generate/status', inject('e2e').serverURL))).status !== 404;
const suite = ready ? 'timetable and attendance' : 'timetable and attendance (skipped: the reference server does not serve them yet)';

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

async function openTimetable(app: App) {
  await signInAs(app, 'Principal');
  await app.go('/timetable');
  await expectRoute(app, '/timetable');
  await app.page.getByText('WS: connected').waitFor({ timeout: 15_000 });
  return app;
}

const view = (app: App, name: string) => app.page.getByRole('button', { name, exact: true }).click();

describe.skipIf(!ready)(suite, () => {
  it('generates through the bridge and reloads when the server says it is done', async () => {
    const app = await openTimetable(await openApp());
    const { page } = app;
    await page.locator('.timetable-grid tbody tr').first().waitFor();
    // Count the screen's loads from here on by watching its GetTimetable calls cross the
    // bridge (the page's bridge object is frozen, so they are seen on the way out).
    let loads = 0;
    page.on('request', (r) => {
      if (r.url().includes('/__bridge/call') && JSON.parse(r.postData() ?? '{}').method === 'GetTimetable') loads++;
    });
    await bridge(app, 'GenerateTimetable');
    await expect.poll(() => loads, { timeout: 30_000 }).toBeGreaterThan(0);
    await page.getByText('Generation: completed').waitFor();
    expect(await page.getByText('WS: connected').isVisible()).toBe(true);
    expect(await page.locator('.timetable-grid tbody td').filter({ hasText: 'Mathematics' }).count()).toBeGreaterThan(0);
  });

  it('shows data in every view and prints a PDF', async () => {
    const app = await openTimetable(await openApp());
    const { page } = app;
    const cells = () => page.locator('.timetable-grid tbody td .timetable-subject');

    await view(app, '👤 Teacher View');
    await page.locator('#tt-teacher').selectOption({ label: 'Peter Mwiti Kirimi' });
    await expect.poll(() => cells().count()).toBeGreaterThan(5);

    await view(app, '🏫 Class View');
    await page.locator('#tt-class').selectOption('Form 3');
    await page.locator('#tt-class-stream').selectOption('West');
    await expect.poll(() => cells().count()).toBeGreaterThan(20);

    await view(app, '🏢 School View');
    await page.getByRole('button', { name: '🔄 Load School Timetable' }).click();
    await page.getByText('Form 1 — Stream East').waitFor();
    expect(await page.locator('.timetable-section').count()).toBe(12);

    await view(app, '🧩 Block Timetable');
    await page.getByRole('button', { name: '🔄 Load Block Timetable' }).click();
    await expect.poll(() => page.locator('.block-card').count()).toBeGreaterThan(100);

    await view(app, '📅 Teacher Availability');
    await page.locator('#tt-availability').selectOption({ label: 'Halima Abdi Hassan' });
    await expect.poll(() => page.locator('.availability-blocked').count()).toBe(3);
    expect(await page.locator('.availability-blocked').first().getAttribute('title')).toBe('Reason: County science congress committee');

    await view(app, '📆 Custom Timetables');
    await page.locator('.custom-card').filter({ hasText: 'Sports Day' }).click();
    await page.getByText('📆 Sports Day').waitFor();

    await view(app, '🗓️ Class Timetable');
    await page.getByRole('button', { name: '🖨️ Print' }).click();
    const note = page.locator('.timetable-note');
    await expect.poll(() => note.textContent()).toMatch(/^Saved to /);
    const saved = (await note.textContent())!.replace('Saved to ', '');
    expect(readFileSync(saved).subarray(0, 5).toString()).toBe('%PDF-');
  });

  it('marks, saves and reloads attendance with its counts', async () => {
    const app = await openApp();
    const boxes = messageBoxes(app.page);
    await signInAs(app, 'Teacher');
    await app.go('/attendance');
    await expectRoute(app, '/attendance');
    const { page } = app;
    const rows = page.locator('.data-table tbody tr');
    await rows.first().waitFor();
    // A day in the past that the seed left unsaved: a fresh register. Marks are made on the
    // day's own register, once it has replaced today's.
    const dayLoaded = page.waitForResponse((r) => {
      const body = r.url().includes('/__bridge/call') ? JSON.parse(r.request().postData() ?? '{}') : {};
      return body.method === 'GetAttendance' && body.args?.[0] === '2026-01-07';
    });
    await page.locator('input[type="date"]').fill('2026-01-07');
    await dayLoaded;
    await rows.first().waitFor();
    expect(await page.locator('.stat-card').nth(1).locator('.stat-value').textContent()).toBe('0');
    const total = await rows.count();
    await rows.nth(0).getByRole('button', { name: 'Absent' }).click();
    await rows.nth(1).getByRole('button', { name: 'Absent' }).click();
    await page.getByText(`${total - 2} of ${total} marked present`).waitFor();
    await page.getByRole('button', { name: '✓ Save Attendance' }).click();
    await expect.poll(() => boxes, { timeout: 15_000 }).toEqual(['Attendance saved successfully']);
    await expect.poll(() => page.locator('.stat-card').nth(2).locator('.stat-value').textContent(), { timeout: 15_000 }).toBe('2');
    expect(await page.locator('.stat-card').nth(1).locator('.stat-value').textContent()).toBe(String(total - 2));
    // Reading the day again shows the saved marks.
    await page.locator('input[type="date"]').fill('2026-01-08');
    await page.locator('input[type="date"]').fill('2026-01-07');
    await page.getByText(`${total - 2} of ${total} marked present`).waitFor();
  });
});

import { rmSync, writeFileSync } from 'node:fs';
import { afterEach, describe, expect, inject, it } from 'vitest';
import { appPerTest, expectRoute, signInAs, type App } from './harness';

const openApp = appPerTest();
afterEach(() => {
  rmSync(inject('e2e').manifestPath, { force: true });
});

// The server reads its manifest file on every request.
function publish(a: App, version: string, notes = 'Faster fee statements') {
  writeFileSync(
    a.env.manifestPath,
    JSON.stringify({ version, download_url: `${a.env.serverURL}/static/downloads/Corvalen360-${version}.exe`, release_notes: notes, required: false }),
  );
}

const banner = (a: App) => a.page.locator('.update-banner');

describe('update banner', () => {
  it('offers a newer version on every screen until dismissed there', async () => {
    const app = await openApp();
    publish(app, '1.2.0');
    await signInAs(app, 'Principal');
    await banner(app).waitFor();
    expect(await banner(app).textContent()).toBe(
      '🚀 Corvalen Desktop 1.2.0 is available. Faster fee statementsDownload UpdateDismiss',
    );

    const [popup] = await Promise.all([
      app.context.waitForEvent('page'),
      banner(app).getByRole('button', { name: 'Download Update' }).click(),
    ]);
    await expect.poll(() => popup.url()).toBe(`${app.env.serverURL}/static/downloads/Corvalen360-1.2.0.exe`);
    await popup.close();

    await banner(app).getByRole('button', { name: 'Dismiss' }).click();
    expect(await banner(app).count()).toBe(0);
    await app.go('/profile');
    await expectRoute(app, '/profile');
    await banner(app).waitFor();
  });

  it.each([['1.0.1'], ['1.0'], ['v1.0.2']])('shows nothing for version %s', async (version) => {
    const app = await openApp();
    publish(app, version);
    await signInAs(app, 'Principal');
    await app.page.locator('.page-title').waitFor();
    // The frame's own check was sent before this one, so it has been answered too.
    expect(await app.page.evaluate(() => window.corvalen!.call('CheckForUpdate', []))).toBeNull();
    expect(await banner(app).count()).toBe(0);
  });

  it('shows nothing when the server has no manifest', async () => {
    const app = await openApp();
    await signInAs(app, 'Principal');
    expect(await app.page.evaluate(() => window.corvalen!.call('CheckForUpdate', []).catch((e) => String(e)))).toBe(
      'update manifest returned status 404',
    );
    expect(await banner(app).count()).toBe(0);
  });
});

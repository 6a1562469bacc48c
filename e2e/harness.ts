// Each test gets its own devshell (so its own session) and its own browser context
// (so its own local storage), against the run's one server and browser.
import { mkdirSync, mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterEach, expect, inject } from 'vitest';
import type { E2EEnvironment } from './global-setup';
import { start } from './processes';

export const SERVER_URL_KEY = 'corvalen_server_url';

let browser: Promise<Browser> | undefined;
function sharedBrowser(wsEndpoint: string): Promise<Browser> {
  browser ??= chromium.connect(wsEndpoint);
  return browser;
}

export interface App {
  page: Page;
  context: BrowserContext;
  env: E2EEnvironment;
  /** Moves the page to a route without reloading it. */
  go(path: string): Promise<void>;
  route(): Promise<string>;
  close(): Promise<void>;
}

/**
 * Gives a test file its opener: every app a test opens is closed after it (those
 * the test has not closed itself), with a screenshot of each in
 * $CORVALEN_E2E_ARTIFACTS when the test failed.
 */
export function appPerTest(): (options?: { serverURL?: string }) => Promise<App> {
  const open = new Set<App>();
  afterEach(async ({ task }) => {
    const apps = [...open];
    open.clear();
    const artifacts = process.env.CORVALEN_E2E_ARTIFACTS;
    if (artifacts && task.result?.state === 'fail') {
      mkdirSync(artifacts, { recursive: true });
      const name = task.name.replace(/[^\w.-]+/g, '_').slice(0, 100);
      for (const [i, app] of apps.entries()) {
        const file = apps.length > 1 ? `${name}-${i + 1}.png` : `${name}.png`;
        await app.page.screenshot({ path: join(artifacts, file) }).catch(() => {});
      }
    }
    // Every app is closed even when an earlier one reports page errors; the first report fails the test.
    const closed = await Promise.allSettled(apps.map((app) => app.close()));
    const failure = closed.find((c): c is PromiseRejectedResult => c.status === 'rejected');
    if (failure) throw failure.reason;
  });
  return async (options) => {
    const app: App = await openApp(options, () => open.delete(app));
    open.add(app);
    return app;
  };
}

async function openApp({ serverURL }: { serverURL?: string } = {}, onClose: () => void): Promise<App> {
  const env = inject('e2e');
  const saveDir = mkdtempSync(join(env.workDir, 'save-'));
  const devshell = await start(env.devshell, ['--listen', '127.0.0.1:0', '--save-dir', saveDir]);
  let context: BrowserContext | undefined;
  try {
    const address = devshell.firstLine;
    if (!/^http:\/\/127\.0\.0\.1:\d+\//.test(address)) throw new Error(`devshell printed "${address}"`);
    context = await (await sharedBrowser(env.wsEndpoint)).newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    const pageErrors: Error[] = [];
    page.on('pageerror', (err) => pageErrors.push(err));

    await page.goto(address);
    await page.evaluate(([key, value]) => window.localStorage.setItem(key, value), [SERVER_URL_KEY, serverURL ?? env.serverURL]);
    await page.reload();
    await page.locator('.login-card, .app-layout').first().waitFor();
    // The sign-in card comes with the page: wait until the app has taken it over.
    await page.locator('html[data-boot="app"]').waitFor({ state: 'attached' });

    const route = () => page.evaluate(() => window.location.hash.replace(/^#/, ''));
    let closing: Promise<void> | undefined;
    return {
      page,
      context,
      env,
      route,
      async go(path) {
        await page.evaluate((p) => (window.location.hash = p), path);
      },
      close() {
        onClose();
        closing ??= (async () => {
          await page.context().close();
          await devshell.stop();
          expect(pageErrors.map(String)).toEqual([]);
        })();
        return closing;
      },
    };
  } catch (err) {
    // An app that never opened leaves nothing running.
    await context?.close().catch(() => {});
    await devshell.stop();
    throw err;
  }
}

/** Waits until the page shows the route (redirects included). */
export async function expectRoute(app: App, path: string) {
  await expect.poll(() => app.route(), { timeout: 15_000 }).toBe(path);
}

export async function signIn(app: App, email: string, password = app.env.accounts.password, schoolId = String(app.env.accounts.schoolId)) {
  const { page } = app;
  await page.getByPlaceholder('Enter your school ID').fill(schoolId);
  await page.getByRole('button', { name: 'Next →' }).click();
  await page.locator('#email').fill(email);
  await page.locator('#password').fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
}

export async function signInAs(app: App, role: string) {
  await signIn(app, app.env.accounts.byRole[role]);
  await expectRoute(app, '/dashboard');
  await app.page.locator('.sidebar').waitFor();
}

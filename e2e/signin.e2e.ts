import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectRoute, signIn, signInAs, type App } from './harness';

const openApp = appPerTest();

const errorArea = (a: App) => a.page.getByRole('alert');

// The server slows an address down after a few failed sign-ins, so the whole run
// keeps to two wrong passwords (this file and the password change).
describe('sign-in', () => {
  it('checks the school id first, then signs in with it', async () => {
    const app = await openApp();
    const { page } = app;
    await expectRoute(app, '/login');
    await page.getByRole('button', { name: 'Next →' }).click();
    await expect.poll(() => errorArea(app).textContent()).toBe('Please enter a School ID');

    await page.getByPlaceholder('Enter your school ID').fill('0');
    await page.getByRole('button', { name: 'Next →' }).click();
    await expect.poll(() => errorArea(app).textContent()).toBe('invalid school ID');

    // Leading zeros are read away: "0001" is school 1.
    await signIn(app, app.env.accounts.byRole.Principal, app.env.accounts.password, `000${app.env.accounts.schoolId}`);
    await expectRoute(app, '/dashboard');
    await expect.poll(() => page.locator('.page-title').textContent()).toMatch(/^Dashboard — .+/);
    const schoolName = await page.locator('.sidebar-school').textContent();
    expect(await page.locator('.page-title').textContent()).toBe(`Dashboard — ${schoolName}`);
    expect(await page.locator('.user-box .user-role').textContent()).toBe('Principal');
  });

  it('shows the server refusal and keeps the typed values', async () => {
    const app = await openApp();
    const { page } = app;
    await signIn(app, app.env.accounts.byRole.Teacher, 'not-the-password');
    await expect.poll(() => errorArea(app).textContent(), { timeout: 20_000 }).toMatch(/^\[\w+\] \S/);
    expect(await page.getByRole('button', { name: 'Sign In' }).isEnabled()).toBe(true);
    expect(await page.locator('#email').inputValue()).toBe(app.env.accounts.byRole.Teacher);

    await page.getByRole('button', { name: '← Back to School ID' }).click();
    expect(await page.getByPlaceholder('Enter your school ID').inputValue()).toBe(String(app.env.accounts.schoolId));
    expect(await errorArea(app).count()).toBe(1);
  });

  it('refuses a password shorter than 6 characters in the browser', async () => {
    const app = await openApp();
    await signIn(app, app.env.accounts.byRole.Principal, '12345');
    expect(await app.page.locator('#password').evaluate((el: HTMLInputElement) => el.validity.tooShort)).toBe(true);
    expect(await errorArea(app).count()).toBe(0);
    await expectRoute(app, '/login');
  });

  it('reports an unreachable server as a failed request', async () => {
    // Port 9 on loopback: nothing listens there, so the connection is refused at once.
    const app = await openApp({ serverURL: 'http://127.0.0.1:9' });
    await signIn(app, app.env.accounts.byRole.Principal);
    await expect.poll(() => errorArea(app).textContent(), { timeout: 40_000 }).toMatch(/^request failed: .+/);
    expect(await app.page.getByRole('button', { name: 'Sign In' }).isEnabled()).toBe(true);
  });
});

describe('server address popup', () => {
  it('shows, edits, cancels and saves the address; a saved address is used for sign-in and kept', async () => {
    const app = await openApp({ serverURL: 'http://127.0.0.1:9' });
    const { page, env } = app;
    const serverButton = page.locator('.server-button');
    expect(await serverButton.textContent()).toBe('⚙️ Server: http://127.0.0.1:9');

    await serverButton.click();
    const field = page.getByLabel('API Server URL');
    expect(await field.inputValue()).toBe('http://127.0.0.1:9');
    await field.fill('http://elsewhere.invalid');
    await page.getByRole('button', { name: 'Cancel' }).click();
    expect(await field.count()).toBe(0);
    expect(await serverButton.textContent()).toBe('⚙️ Server: http://127.0.0.1:9');

    // Move to step 2 first: the address saved there is the one the sign-in goes to.
    await page.getByPlaceholder('Enter your school ID').fill(String(env.accounts.schoolId));
    await page.getByRole('button', { name: 'Next →' }).click();
    await serverButton.click();
    expect(await field.inputValue()).toBe('http://127.0.0.1:9');
    await field.fill(env.serverURL);
    await page.getByRole('button', { name: 'Save' }).click();
    expect(await field.count()).toBe(0);
    await expect.poll(() => serverButton.textContent()).toBe(`⚙️ Server: ${env.serverURL}`);
    expect(await page.evaluate(() => localStorage.getItem('corvalen_server_url'))).toBe(env.serverURL);

    await page.locator('#email').fill(env.accounts.byRole.Clerk);
    await page.locator('#password').fill(env.accounts.password);
    await page.getByRole('button', { name: 'Sign In' }).click();
    await expectRoute(app, '/dashboard');

    // The address outlives the page: a reload restores the session from the same server.
    await page.reload();
    await page.locator('.sidebar').waitFor();
    await expectRoute(app, '/dashboard');
  });

  it('an empty address is saved as "Not set"', async () => {
    const app = await openApp();
    const { page } = app;
    await page.locator('.server-button').click();
    await page.getByLabel('API Server URL').fill('');
    await page.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => page.locator('.server-button').textContent()).toBe('⚙️ Server: Not set');
    expect(await page.evaluate(() => localStorage.getItem('corvalen_server_url'))).toBe('');
  });
});

describe('sign-out', () => {
  it.each([
    ['the menu entry', (a: App) => a.page.locator('.sidebar-nav').getByText('Sign Out').click()],
    ['the door button', (a: App) => a.page.getByTitle('Logout').click()],
  ])('through %s ends the session', async (_, clickSignOut) => {
    const app = await openApp();
    await signInAs(app, 'Principal');
    await clickSignOut(app);
    await expectRoute(app, '/login');
    await app.page.getByText('Step 1: School ID').waitFor();

    // The service's session is gone too: a fresh start stays signed out.
    await app.page.reload();
    await app.page.getByText('Step 1: School ID').waitFor();
    await app.go('/students');
    await expectRoute(app, '/login');
  });
});

// index.html carries the sign-in card, so it paints before the app's bundle has
// loaded; the app then takes the card over in place.
describe('the sign-in card painted with the page', () => {
  it('is in the page itself: shown with scripts off, its logo found', async () => {
    const app = await openApp();
    const context = await app.context.browser()!.newContext({ javaScriptEnabled: false });
    try {
      const page = await context.newPage();
      await page.goto(app.page.url().replace(/#.*/, ''));
      await page.getByText('Step 1: School ID').waitFor();
      expect(await page.locator('#school-id').isVisible()).toBe(true);
      expect(await page.getByRole('button', { name: 'Next →' }).isVisible()).toBe(true);
      expect(await page.locator('.login-logo').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
    } finally {
      await context.close();
    }
  });

  // Reloads the page with the app's bundle held back until release() is called.
  async function reloadWithBundleHeld(page: Page) {
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    await page.route(/\/assets\/index-[^/]+\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    await page.reload({ waitUntil: 'commit' });
    await page.locator('#school-id').waitFor();
    await page.locator('html[data-boot="sign-in"]').waitFor({ state: 'attached' });  // boot.js is in
    await page.evaluate(() => document.fonts.ready);
    const tookOver = () => page.locator('html[data-boot="app"]').waitFor({ state: 'attached' });
    return { release, tookOver };
  }

  it('keeps the typed text, the focus and the card in place when the app takes over', async () => {
    const app = await openApp();
    const { page } = app;
    const { release, tookOver } = await reloadWithBundleHeld(page);
    const field = page.locator('#school-id');
    const box = await page.locator('.login-card').boundingBox();
    await field.pressSequentially(`00${app.env.accounts.schoolId}`);
    // Marks the field itself: taken over in place, it is the same element afterwards.
    await field.evaluate((el) => Object.assign(el, { paintedWithPage: true }));

    release();
    await tookOver();
    expect(await field.evaluate((el) => 'paintedWithPage' in el)).toBe(true);
    expect(await field.inputValue()).toBe(`00${app.env.accounts.schoolId}`);
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await page.locator('.login-card').boundingBox()).toEqual(box);
    // The app holds the typed id: Next goes on with it.
    await page.getByRole('button', { name: 'Next →' }).click();
    await page.locator('#email').waitFor();
    expect(await page.locator('.school-strip-value').textContent()).toBe(`#00${app.env.accounts.schoolId}`);
  });

  // The browser's own submit would reload the page and lose the id.
  it('goes on with a submit made before the app took over', async () => {
    const app = await openApp();
    const { page } = app;
    const { release, tookOver } = await reloadWithBundleHeld(page);
    await page.locator('#school-id').fill(String(app.env.accounts.schoolId));
    await page.locator('#school-id').press('Enter');

    release();
    await tookOver();
    await page.locator('#email').waitFor();
    await expectRoute(app, '/login');
  });
});

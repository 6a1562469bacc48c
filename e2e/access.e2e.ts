import { describe, expect, it } from 'vitest';
import { appPerTest, expectRoute, signInAs } from './harness';

const openApp = appPerTest();

const DENIED = 'Access Denied: Lacks permission for this module';

describe('a restricted user (the clerk: dashboard and students, view only)', () => {
  it('sees every entry, with the forbidden ones dimmed and inert', async () => {
    const app = await openApp();
    await signInAs(app, 'Clerk');
    await app.go('/students');
    await expectRoute(app, '/students');
    const nav = app.page.locator('.sidebar-nav');
    // The route opens its own section once the menu has drawn it; clicking its header before
    // then would close it again.
    await expect.poll(() => nav.getByRole('button', { name: 'Students' }).getAttribute('aria-expanded')).toBe('true');
    // Opening a section closes the others, so each section is checked while it is open.
    const entry = (label: string) => nav.locator('.nav-item', { hasText: label });
    const check = async (section: string, allowed: string[], denied: string[]) => {
      if ((await nav.getByRole('button', { name: section }).getAttribute('aria-expanded')) !== 'true') {
        await nav.getByRole('button', { name: section }).click();
      }
      for (const label of allowed) expect(await entry(label).first().evaluate((el) => el.tagName)).toBe('A');
      for (const label of denied) {
        const el = entry(label).first();
        expect(await el.getAttribute('title')).toBe(DENIED);
        expect(await el.evaluate((n) => getComputedStyle(n).opacity)).toBe('0.35');
      }
    };
    await check('Students', ['Student Register', 'Discipline & Merit', 'QR Lookup'], ['Attendance', 'ID Cards']);
    await check('Finance', [], ['Fee Management', 'Payroll', 'General Ledger']);
    await check('Settings', [], ['School Settings', 'Users & Access']);
    for (const label of ['Dashboard', 'Notifications', 'Profile', 'Sign Out']) {
      expect(await entry(label).first().getAttribute('title')).toBeNull();
    }

    await entry('Users & Access').first().click();
    expect(await app.route()).toBe('/students');
  });

  it.each([
    ['/users', '/dashboard'],
    ['/fees', '/dashboard'],
    ['/no-such-screen', '/dashboard'],
    ['/students', '/students'],
    ['/profile', '/profile'],
  ])('opening %s lands on %s', async (path, landing) => {
    const app = await openApp();
    await signInAs(app, 'Clerk');
    await app.go(path);
    await expectRoute(app, landing);
    await app.page.locator('.page-title').waitFor();
  });

  it('signed out, every route leads to the sign-in screen', async () => {
    const app = await openApp();
    for (const path of ['/dashboard', '/users', '/no-such-screen']) {
      await app.go(path);
      await expectRoute(app, '/login');
    }
  });

  it('the route of a screen opens its menu section', async () => {
    const app = await openApp();
    await signInAs(app, 'Principal');
    const nav = app.page.locator('.sidebar-nav');
    await nav.getByRole('button', { name: 'Students' }).click();
    await app.go('/fees');
    await expect.poll(() => nav.locator('.nav-section.open .nav-section-header .nav-label').allTextContents()).toEqual(['Students', 'Finance']);
    expect(await nav.locator('.nav-item.active').textContent()).toContain('Fee Management');
    expect(await app.page.locator('.page-title').textContent()).toBe('Fee Management');
  });
});

import { describe, expect, it } from 'vitest';
import { appPerTest, expectRoute, signIn, signInAs, type App } from './harness';

const openApp = appPerTest();

async function changePassword(a: App, current: string, password: string) {
  await a.page.getByPlaceholder('Enter your current password').fill(current);
  const field = a.page.getByPlaceholder('Enter new password (min 6 chars)');
  await field.fill(password);
  await a.page.getByRole('button', { name: 'Save New Password' }).click();
}

describe('profile', () => {
  it("shows the user's own record and the school", async () => {
    const app = await openApp();
    await signInAs(app, 'Teacher');
    await app.page.locator('.user-box-link').click();
    await expectRoute(app, '/profile');
    const { page } = app;
    await page.getByRole('heading', { name: 'My Profile' }).waitFor();
    expect(await page.locator('.profile-role').textContent()).toBe('Teacher');
    expect(await page.locator('.profile-identity .badge-info').textContent()).toBe(app.env.accounts.byRole.Teacher);
    expect(await page.locator('.detail-row', { hasText: 'School Name' }).locator('.detail-value').textContent()).toBe(
      await page.locator('.sidebar-school').textContent(),
    );
    expect(await page.locator('.detail-row', { hasText: 'Status' }).textContent()).toContain('Active');
    // The teacher's role lists its modules, e.g. "students: view".
    expect(await page.locator('.card', { hasText: 'Permissions' }).locator('.badge').allTextContents()).toContain('students: view');
  });

  it('changes the password: the old one stops working and the new one signs in', async () => {
    const app = await openApp();
    const { page, env } = app;
    const email = env.accounts.byRole.Bursar;
    await signInAs(app, 'Bursar');
    await app.go('/profile');
    await page.getByRole('heading', { name: 'My Profile' }).waitFor();

    await changePassword(app, env.accounts.password, '12345');
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('⚠️ Password must be at least 6 characters');

    // The current password is checked by the server.
    await changePassword(app, 'not-my-password', 'Mpya-Siri-2026');
    await expect
      .poll(() => page.getByRole('alert').textContent())
      .toMatch(/^⚠️ .*The current password is not correct/);

    const newPassword = 'Mpya-Siri-2026';
    await changePassword(app, env.accounts.password, newPassword);
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('✅ Password updated successfully');
    expect(await page.getByPlaceholder('Enter new password (min 6 chars)').inputValue()).toBe('');

    await page.getByTitle('Logout').click();
    await expectRoute(app, '/login');
    await signIn(app, email, env.accounts.password);
    await expect.poll(() => page.getByRole('alert').textContent(), { timeout: 20_000 }).toMatch(/^\[\w+\] \S/);
    await page.getByRole('button', { name: '← Back to School ID' }).click();
    await signIn(app, email, newPassword);
    await expectRoute(app, '/dashboard');

    // Put the demo password back for whoever signs in next.
    await app.go('/profile');
    await page.getByRole('heading', { name: 'My Profile' }).waitFor();
    await changePassword(app, newPassword, env.accounts.password);
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('✅ Password updated successfully');
  });
});

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectRoute, signIn, signInAs, type App } from './harness';

const openApp = appPerTest();

function acceptBoxes(page: Page): string[] {
  const seen: string[] = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    void dialog.accept();
  });
  return seen;
}

async function openAs(role: string, path: string, title: string) {
  const app = await openApp();
  await signInAs(app, role);
  await app.go(path);
  await expectRoute(app, path);
  await app.page.locator('.page-title', { hasText: title }).waitFor();
  return app;
}

/** Whether the member's menu offers the entry as a link (denied entries stay, dimmed and inert). */
async function menuOffers(app: App, section: string, label: string) {
  const nav = app.page.locator('.sidebar-nav');
  const header = nav.getByRole('button', { name: section });
  if ((await header.getAttribute('aria-expanded')) !== 'true') await header.click();
  return (await nav.locator('.nav-item', { hasText: label }).first().evaluate((el) => el.tagName)) === 'A';
}

const dialog = (app: App) => app.page.locator('.dialog');
const notice = (app: App) => app.page.locator('.page-content .alert-box').first();

describe('staff, roles and access', () => {
  it('creates a member with a password who signs in, and an override opens a screen for them at once', async () => {
    const admin = await openAs('Principal', '/staff', 'Staff (');
    const email = `e2e.${Date.now()}@tumainihills.sc.ke`;
    await admin.page.getByRole('button', { name: '+ Add Staff' }).click();
    await dialog(admin).getByLabel('Name', { exact: true }).fill('Wambui Test');
    await dialog(admin).getByLabel('Email').fill(email);
    await dialog(admin).getByLabel('Role').selectOption('Clerk');
    await dialog(admin).getByLabel('Initial Password').fill('wambui-pass');
    await dialog(admin).getByRole('button', { name: 'Save' }).click();
    await admin.page.locator('tbody tr', { hasText: email }).waitFor();

    const member = await openApp();
    await signIn(member, email, 'wambui-pass');
    await expectRoute(member, '/dashboard');
    await member.page.locator('.sidebar').waitFor();
    expect(await menuOffers(member, 'Academics', 'Classes & Streams')).toBe(false);

    acceptBoxes(admin.page);
    await admin.go('/users');
    await admin.page.getByRole('heading', { name: 'Users & Access Control' }).waitFor();
    await admin.page.getByRole('button', { name: '+ Grant Override' }).click();
    await dialog(admin).getByLabel('Staff Member *').selectOption({ label: 'Wambui Test (Clerk)' });
    await dialog(admin).getByLabel('Module *').selectOption('classes');
    await dialog(admin).getByRole('button', { name: 'Grant Override' }).click();
    await expect.poll(() => notice(admin).textContent()).toBe('✓ Permission override granted');
    await admin.page.getByLabel('Effective access of').selectOption({ label: 'Wambui Test' });
    const classes = admin.page.locator('.effective-access tbody tr', { hasText: 'classes' });
    await expect.poll(() => classes.getByTitle('View').getAttribute('class')).toBe('right-on');
    expect(await classes.getByTitle('Create').getAttribute('class')).toBe('right-off');

    // The member's next request reads the new rights: no new sign-in.
    await member.page.reload();
    await member.page.locator('.sidebar').waitFor();
    expect(await menuOffers(member, 'Academics', 'Classes & Streams')).toBe(true);
    await member.go('/classes');
    await member.page.locator('.page-title', { hasText: 'Class & Stream Management' }).waitFor();
    expect(await member.page.getByRole('button', { name: 'Edit Subjects' }).count()).toBe(0);

    const row = admin.page.locator('.overrides-table tbody tr', { hasText: 'Wambui Test' });
    await row.getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => notice(admin).textContent()).toBe('✓ Override deleted');
    await member.close();
  });

  it('unticking a role’s right takes its menu entry away', async () => {
    const admin = await openAs('Principal', '/users', 'Users & Access');
    const bursar = await openApp();
    await signInAs(bursar, 'Bursar');
    expect(await menuOffers(bursar, 'Finance', 'Payroll')).toBe(true);

    const setPayrollView = async (on: boolean) => {
      await admin.page.getByRole('button', { name: '✎ Edit Bursar' }).click();
      const box = dialog(admin).getByLabel('payroll view');
      if ((await box.isChecked()) !== on) await box.click();
      await dialog(admin).getByRole('button', { name: 'Save Permissions' }).click();
      await expect.poll(() => notice(admin).textContent()).toBe('✓ Permissions saved');
    };
    await setPayrollView(false);
    await bursar.page.reload();
    await bursar.page.locator('.sidebar').waitFor();
    expect(await menuOffers(bursar, 'Finance', 'Payroll')).toBe(false);
    await setPayrollView(true);
    await bursar.close();
  });

  it('adds and removes a teaching assignment chip', async () => {
    const app = await openAs('Principal', '/teachers', 'Manage Teachers');
    acceptBoxes(app.page);
    await app.page.getByRole('button', { name: '+ Add Assignment' }).click();
    await dialog(app).getByLabel('Teacher').selectOption({ label: 'Mary Akinyi Ouma' });
    await dialog(app).getByLabel('Subjects').selectOption({ label: 'Computer Studies (CSC)' });
    await dialog(app).getByLabel('Classes & Streams').selectOption({ label: 'Form 1' });
    await dialog(app).getByRole('button', { name: 'Create Assignment' }).click();
    const chip = app.page.locator('.teachers-table tr', { hasText: 'Mary Akinyi Ouma' }).locator('.chip', { hasText: 'Computer Studies / Form 1' });
    await chip.waitFor();
    await chip.getByRole('button').click();
    await expect.poll(() => chip.count()).toBe(0);
  });

  it('saves a stream’s subjects with lessons per week and shows them on the card after a reload', async () => {
    const app = await openAs('Principal', '/classes', 'Class & Stream Management');
    const card = app.page.locator('.class-card[data-class="Form 1"]');
    const mapWestComputer = async (on: boolean) => {
      await card.getByRole('button', { name: 'Edit Subjects' }).click();
      await dialog(app).getByLabel('Target Stream').selectOption({ label: 'West Only' });
      await dialog(app).getByRole('button', { name: /Computer Studies/ }).click();
      if (on) await dialog(app).getByLabel('Computer Studies lessons per week').fill('3');
      await dialog(app).getByRole('button', { name: 'Save Mappings' }).click();
      await dialog(app).waitFor({ state: 'detached' });
    };
    await mapWestComputer(true);
    await app.page.reload();
    await card.waitFor();
    expect(await card.textContent()).toContain('Stream: West');
    expect(await card.locator('.subject-pill', { hasText: 'Computer Studies' }).textContent()).toBe('Computer Studies 3/wk');
    await mapWestComputer(false);
    await expect.poll(() => card.locator('.subject-pill', { hasText: 'Computer Studies' }).count()).toBe(0);
  });

  it('a user who may only view classes sees no edit, subject, class-teacher or delete controls', async () => {
    const app = await openAs('Teacher', '/classes', 'Class & Stream Management');
    await app.page.locator('.class-card').first().waitFor();
    for (const name of ['Edit Subjects', '👤 Class Teacher', 'Add Class', 'Add Stream', '+ Add Stream'])
      expect(await app.page.getByRole('button', { name, exact: true }).count()).toBe(0);
    expect(await app.page.locator('.class-card .icon-button, .class-card .btn-danger, .streams-panel .icon-button').count()).toBe(0);
  });
});

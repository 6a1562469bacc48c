// Users & Access with 300 staff, 20 roles and 200 overrides, measured in a real
// browser against the devshell and the reference server: from moving to the route
// to the staff table, the role matrix and the overrides table drawn. Run by hand,
// not by ctest:
//
//   cd frontend && CORVALEN_DEVSHELL=../build/src/shell/corvalen360-devshell CORVALEN_SERVER=../build/server/corvalen-server \
//     node --input-type=module -e "await (await import('vite')).runnerImport('../e2e/users-access-perf.ts', { configFile: false })"
//
// The server has no path that makes roles, so the extra roles are written into its
// database with the sqlite3 program (copies of the Teacher role's rights).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { readDemoAccounts } from './accounts';
import { requiredProgram, start } from './processes';

const frontendRequire = createRequire(new URL('../frontend/package.json', import.meta.url));
const { chromium } = frontendRequire('playwright-core') as typeof import('playwright-core');

const STAFF = 300;
const ROLES = 20;
const OVERRIDES = 200;
const SAMPLES = Number(process.env.CORVALEN_PERF_SAMPLES) || 15;
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const MODULES = ['dashboard', 'academic', 'students', 'timetable', 'attendance', 'fees', 'payroll', 'store', 'library', 'sms', 'reports', 'identity', 'financial_reports', 'general_ledger', 'rbac', 'classes', 'departments', 'notification'];
const ACTIONS = ['view', 'create', 'edit', 'delete'];

const call = <T>(page: Page, method: string, ...args: unknown[]) =>
  page.evaluate(([m, a]) => window.corvalen!.call(m as string, a as unknown[]), [method, args] as const) as Promise<T>;

/** Runs the calls in the page, eight at a time. */
async function callAll(page: Page, calls: [string, unknown[]][]) {
  await page.evaluate(async (list) => {
    let next = 0;
    const worker = async () => {
      while (next < list.length) {
        const [method, args] = list[next++];
        await window.corvalen!.call(method, args);
      }
    };
    await Promise.all(Array.from({ length: 8 }, worker));
  }, calls);
}

/** Milliseconds from moving to /users until its three tables are drawn. */
function timeOpen(page: Page, staff: number, overrides: number): Promise<number> {
  return page.evaluate(
    ({ staff, overrides }) =>
      new Promise<number>((resolve, reject) => {
        const drawn = () =>
          document.querySelectorAll('.staff-table tbody tr').length === staff &&
          document.querySelectorAll('.role-matrix tbody tr').length === 18 &&
          document.querySelectorAll('.overrides-table tbody tr').length === overrides;
        const observer = new MutationObserver(() => {
          if (!drawn()) return;
          observer.disconnect();
          requestAnimationFrame(() => resolve(performance.now() - started));
        });
        observer.observe(document.body, { childList: true, subtree: true });
        const started = performance.now();
        window.location.hash = '/users';
        setTimeout(() => reject(new Error('Users & Access was not drawn within 30 s')), 30_000);
      }),
    { staff, overrides },
  );
}

function summary(label: string, samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))].toFixed(1);
  console.log(`${label.padEnd(42)} n=${sorted.length}  median ${at(0.5)} ms  p90 ${at(0.9)} ms  min ${sorted[0].toFixed(1)} ms  max ${sorted.at(-1)!.toFixed(1)} ms`);
}

const workDir = mkdtempSync(join(tmpdir(), 'corvalen-perf-'));
const db = join(workDir, 'perf.db');
const server = await start(requiredProgram('CORVALEN_SERVER', 'corvalen-server'), ['--listen', '127.0.0.1:0', '--db', db, '--seed', 'demo']);
const devshell = await start(requiredProgram('CORVALEN_DEVSHELL', 'corvalen360-devshell'), ['--listen', '127.0.0.1:0', '--save-dir', workDir]);
const browser = await chromium.launch({ executablePath: process.env.CORVALEN_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_FLAGS });
try {
  const serverURL = /listening on (\S+)/.exec(server.firstLine)![1];
  const accounts = readDemoAccounts(fileURLToPath(new URL('../server/demo-accounts.txt', import.meta.url)));
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(devshell.firstLine);
  await page.evaluate((url) => window.localStorage.setItem('corvalen_server_url', url), serverURL);
  await call(page, 'SetServerURL', serverURL);
  await call(page, 'Login', accounts.schoolId, accounts.byRole.Principal, accounts.password);

  const roles = await call<unknown[]>(page, 'ListRoles');
  const extraRoles = Array.from({ length: ROLES - roles.length }, (_, i) => `Perf Role ${i + 1}`);
  const sql = extraRoles
    .map(
      (name) =>
        `INSERT INTO roles (school_id, name, description) VALUES (1, '${name}', 'Made for the timing');` +
        `INSERT INTO role_permissions SELECT last_insert_rowid(), module, can_view, can_create, can_edit, can_delete ` +
        `FROM role_permissions WHERE role_id = (SELECT id FROM roles WHERE school_id = 1 AND name = 'Teacher');`,
    )
    .join('');
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, sql]);

  const present = (await call<unknown[]>(page, 'ListStaff')).length;
  await callAll(
    page,
    Array.from({ length: STAFF - present }, (_, i) => ['CreateStaff', [{ name: `Perf Member ${i}`, email: `perf${i}@tumainihills.sc.ke`, phone: '', role: i % 2 ? 'Teacher' : 'Clerk' }]]),
  );
  const staff = await call<{ id: number }[]>(page, 'ListStaff');
  const existing = (await call<unknown[]>(page, 'ListPermissionOverrides')).length;
  await callAll(
    page,
    Array.from({ length: OVERRIDES - existing }, (_, i) => [
      'CreatePermissionOverride',
      [{ staff_id: staff[10 + (i % 250)].id, module: MODULES[i % 18], action: ACTIONS[Math.floor(i / 18) % 4], allowed: i % 3 !== 0 }],
    ]),
  );
  const overrides = (await call<unknown[]>(page, 'ListPermissionOverrides')).length;
  const roleCount = (await call<unknown[]>(page, 'ListRoles')).length;

  await page.reload();
  await page.locator('.sidebar').waitFor();
  console.log(`Users & Access: ${staff.length} staff, ${roleCount} roles, ${overrides} overrides; Chromium ${browser.version()}`);
  const samples: number[] = [];
  for (let i = 0; i < SAMPLES; i++) {
    await page.evaluate(() => (window.location.hash = '/dashboard'));
    await page.locator('.page-title', { hasText: 'Dashboard' }).waitFor();
    samples.push(await timeOpen(page, staff.length, overrides));
  }
  // The three loads alone, as the screen sends them, to tell waiting from drawing.
  const loads: number[] = [];
  for (let i = 0; i < SAMPLES; i++)
    loads.push(
      await page.evaluate(async () => {
        const started = performance.now();
        await Promise.all(['ListStaff', 'ListRoles', 'ListPermissionOverrides'].map((m) => window.corvalen!.call(m, [])));
        return performance.now() - started;
      }),
    );
  summary('route -> fully drawn (target <= 300 ms)', samples);
  summary('  of which the three loads', loads);
} finally {
  await browser.close();
  await devshell.stop();
  await server.stop();
  rmSync(workDir, { recursive: true, force: true });
}

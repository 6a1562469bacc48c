// The student register with 2,000 students, measured in a real browser against the
// devshell and the reference server: from typing in the search box to the refreshed
// table, and from choosing page 40 to its rows. Run by hand, not by ctest:
//
//   cd frontend && CORVALEN_DEVSHELL=../build-x/corvalen360-devshell CORVALEN_SERVER=../build-x/corvalen-server \
//     node --input-type=module -e "await (await import('vite')).runnerImport('../e2e/register-perf.ts', { configFile: false })"
//
// It starts a server on a fresh demo database and enrols students until the school
// has 2,000. Set CORVALEN_PERF_SAMPLES to change the number of samples (default 15).
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import type { StudentListResponse } from '../frontend/src/bridge/generated/records';
import { readDemoAccounts } from './accounts';
import { requiredProgram, start } from './processes';

// Run outside vitest, so playwright-core comes from the front end's packages directly.
const frontendRequire = createRequire(new URL('../frontend/package.json', import.meta.url));
const { chromium } = frontendRequire('playwright-core') as typeof import('playwright-core');

const STUDENTS = 2000;
const PAGE = 40;
const SAMPLES = Number(process.env.CORVALEN_PERF_SAMPLES) || 15;
const SEARCHES = ['a', 'wan', 'Otieno', '41', 'Chebet', 'mary', 'zzz'];
// The browser flags of the end-to-end suite (global-setup.ts).
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const call = <T>(page: Page, method: string, ...args: unknown[]) =>
  page.evaluate(([m, a]) => window.corvalen!.call(m as string, a as unknown[]), [method, args] as const) as Promise<T>;

/** Enrols students through the bridge, eight calls at a time, until the school has `target`. */
async function fillSchool(page: Page, target: number) {
  const { total } = await call<StudentListResponse>(page, 'ListStudents', 0, '', '', '');
  const missing = target - total;
  if (missing <= 0) return total;
  await page.evaluate(async (count) => {
    const names = ['Achieng', 'Wanjiru', 'Kiprop', 'Mutua', 'Njeri', 'Otieno', 'Chebet', 'Kamau', 'Wafula', 'Akinyi'];
    const streams = ['East', 'West', 'North'];
    let next = 0;
    const worker = async () => {
      while (next < count) {
        const i = next++;
        await window.corvalen!.call('CreateStudent', [
          {
            admission_number: `P${9000 + i}`,
            name: `${names[i % 10]} ${names[(i * 7) % 10]} Perf${i}`,
            form: (i % 4) + 1,
            stream: streams[i % 3],
            gender: i % 2 ? 'F' : 'M',
            guardian_name: `Guardian ${names[(i * 3) % 10]}`,
            guardian_phone: `0722${String(i).padStart(6, '0')}`,
          },
        ]);
      }
    };
    await Promise.all(Array.from({ length: 8 }, worker));
  }, missing);
  return (await call<StudentListResponse>(page, 'ListStudents', 0, '', '', '')).total;
}

/**
 * Runs `act` in the page and answers the milliseconds until the register has shown
 * its loading indicator, dropped it and painted the new rows (or the empty panel).
 */
function timeRefresh(page: Page, act: { search?: string; pageNumber?: number }): Promise<number> {
  return page.evaluate(
    ({ search, pageNumber }) =>
      new Promise<number>((resolve, reject) => {
        const content = document.querySelector('.page-content')!;
        let sawLoading = false;
        const observer = new MutationObserver(() => {
          const loading = content.querySelector('.loading-indicator') !== null;
          sawLoading ||= loading;
          if (sawLoading && !loading && content.querySelector('.data-table tbody tr, .empty-state')) {
            observer.disconnect();
            requestAnimationFrame(() => resolve(performance.now() - started));
          }
        });
        observer.observe(content, { childList: true, subtree: true });
        const started = performance.now();
        if (search !== undefined) {
          const input = content.querySelector<HTMLInputElement>('.search-box input')!;
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, search);
          input.dispatchEvent(new Event('input', { bubbles: true }));
        } else {
          const button = Array.from(content.querySelectorAll<HTMLButtonElement>('.pager button')).find((b) => b.textContent === String(pageNumber));
          if (!button) return reject(new Error(`no pager button ${pageNumber}`));
          button.click();
        }
        setTimeout(() => reject(new Error('the table did not refresh within 30 s')), 30_000);
      }),
    act,
  );
}

async function goToPage(page: Page, target: number) {
  // The pager shows two pages either side of the current one, so walk two at a time.
  let current = Number(await page.locator('.pager [aria-current="page"]').textContent());
  while (current !== target) {
    const step = Math.max(-2, Math.min(2, target - current));
    await timeRefresh(page, { pageNumber: current + step });
    current += step;
  }
}

function summary(label: string, samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const fmt = (n: number) => n.toFixed(1).padStart(7);
  console.log(`${label.padEnd(34)} n=${String(sorted.length).padStart(3)}  median ${fmt(at(0.5))} ms  p90 ${fmt(at(0.9))} ms  min ${fmt(sorted[0])} ms  max ${fmt(sorted.at(-1)!)} ms`);
}

const workDir = mkdtempSync(join(tmpdir(), 'corvalen-perf-'));
const server = await start(requiredProgram('CORVALEN_SERVER', 'corvalen-server'), ['--listen', '127.0.0.1:0', '--db', join(workDir, 'perf.db'), '--seed', 'demo']);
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
  const total = await fillSchool(page, STUDENTS);

  // Signed in behind the page's back: a reload lets the session check find it.
  await page.reload();
  await page.locator('.sidebar').waitFor();
  await page.evaluate(() => (window.location.hash = '/students'));
  await page.locator('.data-table tbody tr').first().waitFor({ timeout: 30_000 });
  const { total_pages } = await call<StudentListResponse>(page, 'ListStudents', 0, '', '', '');
  console.log(`register: ${total} students in ${total_pages} pages; Chromium ${browser.version()}`);

  const searches = new Map<string, number[]>(SEARCHES.map((text) => [text, []]));
  for (let i = 0; i < SAMPLES; i++) {
    for (const text of SEARCHES) searches.get(text)!.push(await timeRefresh(page, { search: text }));
  }
  await timeRefresh(page, { search: '' });
  summary('search typed -> table refreshed', [...searches.values()].flat());
  for (const [text, samples] of searches) summary(`  "${text}"`, samples);

  await goToPage(page, PAGE - 2);
  const paging: number[] = [];
  for (let i = 0; i < SAMPLES; i++) {
    paging.push(await timeRefresh(page, { pageNumber: PAGE }));
    const rows = await page.locator('.data-table tbody tr').count();
    if (rows === 0 || (await page.locator('.pager [aria-current="page"]').textContent()) !== String(PAGE)) throw new Error(`page ${PAGE} did not show its rows`);
    await timeRefresh(page, { pageNumber: PAGE - 2 });
  }
  summary(`page ${PAGE} chosen -> its rows shown`, paging);
} finally {
  await browser.close();
  await devshell.stop();
  await server.stop();
  rmSync(workDir, { recursive: true, force: true });
}

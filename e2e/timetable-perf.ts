// From the server's "completed" event to the Timetable screen starting its reload,
// measured in a real browser against the devshell and the reference server. Run by
// hand, not by ctest:
//
//   cd frontend && CORVALEN_DEVSHELL=../build/src/shell/corvalen360-devshell CORVALEN_SERVER=../build/server/corvalen-server \
//     node --input-type=module -e "await (await import('vite')).runnerImport('../e2e/timetable-perf.ts', { configFile: false })"
//
// The server's clock is a listener of this script's own on the event stream (a second
// session of the same account, on loopback): it notes when the "completed" message
// arrives. The page's clock is its fetch, wrapped before any page script runs, which
// notes when each bridge call leaves and when WaitServerEvents brings the message in.
// Both are wall-clock milliseconds (time origin + performance.now()) on one machine.
// Set CORVALEN_PERF_SAMPLES to change the number of generations (default 10).
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { readDemoAccounts } from './accounts';
import { requiredProgram, start } from './processes';

const frontendRequire = createRequire(new URL('../frontend/package.json', import.meta.url));
const { chromium } = frontendRequire('playwright-core') as typeof import('playwright-core');

const SAMPLES = Number(process.env.CORVALEN_PERF_SAMPLES) || 10;
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const now = () => performance.timeOrigin + performance.now();

interface BridgeNote {
  method: string;
  /** When the call left the page. */
  sent: number;
  /** When WaitServerEvents's reply carried a finished generation. */
  finishedSeen?: number;
}

// Installed before the page's scripts: the devshell's bridge looks fetch up on each call.
function noteBridgeCalls() {
  const log: BridgeNote[] = [];
  (window as unknown as { __bridgeLog: BridgeNote[] }).__bridgeLog = log;
  // The page's own clock: this file imports Node's `performance`, which the page does not have.
  const clock = () => window.performance.timeOrigin + window.performance.now();
  const original = window.fetch.bind(window);
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (!url.includes('/__bridge/call') || typeof init?.body !== 'string') return original(input, init);
    const note: BridgeNote = { method: JSON.parse(init.body).method, sent: clock() };
    log.push(note);
    const response = await original(input, init);
    if (note.method === 'WaitServerEvents') {
      const text = await response.clone().text();
      if (/"status":"(completed|failed)"/.test(text)) note.finishedSeen = clock();
    }
    return response;
  };
}

/** The session cookie of a fresh sign-in (the listener's own session). */
async function signIn(serverURL: string, schoolId: number, email: string, password: string) {
  const reply = await fetch(new URL('/edu/api/v1/auth/login', serverURL), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ school_id: schoolId, email, password }),
  });
  const cookie = reply.headers.get('set-cookie') ?? '';
  if (!reply.ok || !cookie) throw new Error(`sign-in failed: HTTP ${reply.status}`);
  return cookie.split(';')[0];
}

/** A bare WebSocket listener (Node 20 has no client): calls `onText` with each text message's arrival time. */
function listen(serverURL: string, cookie: string, onText: (text: string, at: number) => void): Promise<() => void> {
  const url = new URL(serverURL);
  return new Promise((resolve, reject) => {
    const socket = connect(Number(url.port), url.hostname);
    let buffer = Buffer.alloc(0);
    let upgraded = false;
    socket.on('connect', () =>
      socket.write(
        `GET /edu/ws/events HTTP/1.1\r\nHost: ${url.host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
          `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nCookie: ${cookie}\r\n\r\n`,
      ),
    );
    socket.on('error', reject);
    socket.on('data', (chunk: Buffer) => {
      const at = now();
      buffer = Buffer.concat([buffer, chunk]);
      if (!upgraded) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        if (!buffer.subarray(0, 12).toString().startsWith('HTTP/1.1 101')) return reject(new Error(buffer.subarray(0, end).toString()));
        upgraded = true;
        buffer = buffer.subarray(end + 4);
        resolve(() => socket.destroy());
      }
      // Server frames are unmasked: opcode, then a 7-bit length (126: 16 bits follow, 127: 64 bits).
      while (buffer.length >= 2) {
        let length = buffer[1] & 0x7f;
        let header = 2;
        if (length === 126) [length, header] = [buffer.length >= 4 ? buffer.readUInt16BE(2) : -1, 4];
        else if (length === 127) [length, header] = [buffer.length >= 10 ? Number(buffer.readBigUInt64BE(2)) : -1, 10];
        if (length < 0 || buffer.length < header + length) return;
        if ((buffer[0] & 0x0f) === 1) onText(buffer.subarray(header, header + length).toString(), at);
        buffer = buffer.subarray(header + length);
      }
    });
  });
}

function summary(label: string, samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const fmt = (n: number) => n.toFixed(1).padStart(7);
  console.log(`${label.padEnd(44)} n=${String(sorted.length).padStart(3)}  p50 ${fmt(at(0.5))} ms  min ${fmt(sorted[0])} ms  max ${fmt(sorted.at(-1)!)} ms`);
}

async function until<T>(what: string, probe: () => T | undefined | Promise<T | undefined>, timeoutMs = 60_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const bridgeLog = (page: Page) => page.evaluate(() => (window as unknown as { __bridgeLog: BridgeNote[] }).__bridgeLog.splice(0));

const workDir = mkdtempSync(join(tmpdir(), 'corvalen-perf-'));
const server = await start(requiredProgram('CORVALEN_SERVER', 'corvalen-server'), ['--listen', '127.0.0.1:0', '--db', join(workDir, 'perf.db'), '--seed', 'demo']);
const devshell = await start(requiredProgram('CORVALEN_DEVSHELL', 'corvalen360-devshell'), ['--listen', '127.0.0.1:0', '--save-dir', workDir]);
const browser = await chromium.launch({ executablePath: process.env.CORVALEN_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_FLAGS });
let stopListening = () => {};
try {
  const serverURL = /listening on (\S+)/.exec(server.firstLine)![1];
  const accounts = readDemoAccounts(fileURLToPath(new URL('../server/demo-accounts.txt', import.meta.url)));
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.addInitScript(noteBridgeCalls);
  await page.goto(devshell.firstLine);
  await page.evaluate((url) => window.localStorage.setItem('corvalen_server_url', url), serverURL);
  await page.evaluate(async ([url, school, email, password]) => {
    await window.corvalen!.call('SetServerURL', [url]);
    await window.corvalen!.call('Login', [school, email, password]);
  }, [serverURL, accounts.schoolId, accounts.byRole.Principal, accounts.password] as const);
  // Signed in behind the page's back: a reload lets the session check find it.
  await page.reload();
  await page.locator('.sidebar').waitFor();
  await page.evaluate(() => (window.location.hash = '/timetable'));
  await page.getByText('WS: connected').waitFor({ timeout: 15_000 });
  await page.locator('.timetable-grid tbody tr').first().waitFor({ timeout: 30_000 });

  let completedAt: number | undefined;
  stopListening = await listen(serverURL, await signIn(serverURL, accounts.schoolId, accounts.byRole.Principal, accounts.password), (text, at) => {
    if (/"type":"timetable_status"/.test(text) && /"status":"completed"/.test(text)) completedAt ??= at;
  });
  console.log(`timetable: ${SAMPLES} generations of the demo school; Chromium ${browser.version()}`);

  const toReload: number[] = [];
  const toPoll: number[] = [];
  const pollToReload: number[] = [];
  for (let i = 0; i < SAMPLES; i++) {
    completedAt = undefined;
    await bridgeLog(page);
    await page.evaluate(() => window.corvalen!.call('GenerateTimetable', []));
    const event = await until('the completed event', () => completedAt);
    const notes: BridgeNote[] = [];
    const reload = await until('the screen to reload', async () => {
      notes.push(...(await bridgeLog(page)));
      return notes.find((n) => n.method === 'GetTimetable');
    });
    const seen = notes.find((n) => n.finishedSeen !== undefined);
    toReload.push(reload.sent - event);
    if (seen?.finishedSeen !== undefined) {
      toPoll.push(seen.finishedSeen - event);
      pollToReload.push(reload.sent - seen.finishedSeen);
    }
    // Let the reload finish before the next run.
    await page.getByText('Generation: completed').waitFor();
    await until('the reload to settle', async () => ((await page.locator('.loading-indicator').count()) === 0 ? true : undefined));
    await new Promise((r) => setTimeout(r, 300));
  }
  summary('"completed" event -> GetTimetable leaves page', toReload);
  summary('  event -> poll reply in the page', toPoll);
  summary('  poll reply -> GetTimetable leaves page', pollToReload);
} finally {
  stopListening();
  await browser.close();
  await devshell.stop();
  await server.stop();
  rmSync(workDir, { recursive: true, force: true });
}

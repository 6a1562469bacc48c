// One reference server (demo school) and one browser for the whole run.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import type { TestProject } from 'vitest/node';
import { readDemoAccounts, type DemoAccounts } from './accounts';
import { requiredProgram, start } from './processes';

export interface E2EEnvironment {
  serverURL: string;
  /** The server reads this file on every manifest request; absent means no update. */
  manifestPath: string;
  wsEndpoint: string;
  devshell: string;
  workDir: string;
  accounts: DemoAccounts;
  /** The local Daraja stand-in the server's M-Pesa test mode talks to. */
  darajaURL: string;
}

declare module 'vitest' {
  export interface ProvidedContext {
    e2e: E2EEnvironment;
  }
}

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export default async function setup(project: TestProject) {
  const serverProgram = requiredProgram('CORVALEN_SERVER', 'corvalen-server');
  const devshell = requiredProgram('CORVALEN_DEVSHELL', 'corvalen360-devshell');
  const accounts = readDemoAccounts(
    process.env.CORVALEN_DEMO_ACCOUNTS || fileURLToPath(new URL('../server/demo-accounts.txt', import.meta.url)),
  );
  const workDir = mkdtempSync(join(tmpdir(), 'corvalen-e2e-'));
  const manifestPath = join(workDir, 'latest.json');

  // Whatever has started is stopped again, also when a later start fails.
  const stops: (() => Promise<void>)[] = [];
  const teardown = async () => {
    for (const stop of stops.reverse()) await stop().catch(() => {});
    rmSync(workDir, { recursive: true, force: true });
  };
  try {
    const daraja = await start('python3', [fileURLToPath(new URL('../scripts/daraja_simulator.py', import.meta.url)), '--port', '0', '--delay', '1']);
    stops.push(daraja.stop);
    const darajaURL = /listening on (\S+)/.exec(daraja.firstLine)?.[1];
    if (!darajaURL) throw new Error(`the Daraja simulator printed "${daraja.firstLine}"`);
    process.env.CORVALEN_DARAJA_SIMULATOR_URL = darajaURL;

    const server = await start(serverProgram, [
      '--listen', '127.0.0.1:0', '--db', join(workDir, 'demo.db'), '--seed', 'demo', '--manifest', manifestPath,
    ]);
    stops.push(server.stop);
    const serverURL = /listening on (\S+)/.exec(server.firstLine)?.[1];
    if (!serverURL) throw new Error(`corvalen-server printed "${server.firstLine}"`);

    const browser = await chromium.launchServer({
      executablePath: process.env.CORVALEN_CHROMIUM || '/usr/bin/chromium',
      args: CHROMIUM_FLAGS,
    });
    stops.push(() => browser.close());

    project.provide('e2e', { serverURL, manifestPath, wsEndpoint: browser.wsEndpoint(), devshell, workDir, accounts, darajaURL });
  } catch (err) {
    await teardown();
    throw err;
  }
  return teardown;
}

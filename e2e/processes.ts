// Starting the programs under test: each prints the address to use on its first
// line of standard output.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';

export interface Started {
  child: ChildProcess;
  firstLine: string;
  stop(): Promise<void>;
}

const START_DEADLINE_MS = 30_000;

export function requiredProgram(variable: string, name: string): string {
  const path = process.env[variable] ?? '';
  if (!path || !existsSync(path)) {
    throw new Error(`${variable} must name the built ${name} (ctest sets it; got "${path}")`);
  }
  return path;
}

export function start(program: string, args: string[]): Promise<Started> {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr!.on('data', (chunk: Buffer) => {
    stderr = (stderr + chunk.toString()).slice(-4000);
  });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
  };

  return new Promise((resolve, reject) => {
    const fail = (why: string) => {
      child.kill('SIGKILL');
      reject(new Error(`${program} ${args.join(' ')}: ${why}\n${stderr}`));
    };
    const timer = setTimeout(() => fail('printed no address in time'), START_DEADLINE_MS);
    const lines = createInterface({ input: child.stdout! });
    lines.once('line', (line) => {
      clearTimeout(timer);
      lines.on('line', () => {}); // keep draining so the program never blocks on a full pipe
      resolve({ child, firstLine: line.trim(), stop });
    });
    child.once('error', (err) => fail(err.message));
    child.once('exit', (code, signal) => fail(`exited (${code ?? signal}) before printing its address`));
  });
}

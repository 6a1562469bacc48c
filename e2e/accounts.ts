// The demo school's sign-in details, read from the file the reference server ships.
import { readFileSync } from 'node:fs';

export interface DemoAccounts {
  schoolId: number;
  password: string;
  /** E-mail address by role name, e.g. byRole.Clerk. */
  byRole: Record<string, string>;
}

export function readDemoAccounts(path: string): DemoAccounts {
  const text = readFileSync(path, 'utf8');
  const schoolId = Number(/School ID (\d+)/.exec(text)?.[1]);
  const password = /Password for every demo account:\s*(\S+)/.exec(text)?.[1] ?? '';
  const byRole: Record<string, string> = {};
  for (const [, role, email] of text.matchAll(/^\s+(\w+)\s+(\S+@\S+)/gm)) byRole[role] = email;
  if (!schoolId || !password || !byRole.Principal) throw new Error(`cannot read the demo accounts in ${path}`);
  return { schoolId, password, byRole };
}

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import * as wrappers from './generated/methods';
import { boundMethods, errorText, type MethodSignature } from './index';
import { installSubstituteBridge } from './call';

describe('bridge wrappers', () => {
  it('are exported under their method names', () => {
    for (const [exportName, wrapper] of Object.entries(wrappers)) {
      if (typeof wrapper === 'function' && 'method' in wrapper) expect(wrapper.method).toBe(exportName);
    }
    expect(boundMethods.length).toBeGreaterThan(0);
  });

  it('pass exactly the method arguments, in order, dropping extras', async () => {
    const bridge = installFakeBridge();
    await wrappers.Login(12, 'a@b.ke', 'secret1');
    await (wrappers.Login as (...a: unknown[]) => Promise<unknown>)(12, 'a@b.ke', 'secret1', 'extra', 5);
    await (wrappers.Logout as (...a: unknown[]) => Promise<unknown>)('ignored');
    await wrappers.DownloadPDF('/edu/api/v1/x', null, 'x.pdf');
    expect(bridge.call.mock.calls).toEqual([
      ['Login', [12, 'a@b.ke', 'secret1']],
      ['Login', [12, 'a@b.ke', 'secret1']],
      ['Logout', []],
      ['DownloadPDF', ['/edu/api/v1/x', null, 'x.pdf']],
    ]);
  });

  it('resolve with the result and reject with the error text as a plain string', async () => {
    installFakeBridge({
      GetAppVersion: () => '1.0.1',
      GetMe: () => {
        throw '[UNAUTHORIZED] not signed in';
      },
      Logout: () => {
        throw new Error('request failed: connection refused');
      },
    });
    await expect(wrappers.GetAppVersion()).resolves.toBe('1.0.1');
    await expect(wrappers.GetMe()).rejects.toBe('[UNAUTHORIZED] not signed in');
    await expect(wrappers.Logout()).rejects.toBe('request failed: connection refused');
  });

  it.each([
    ['text', 'boom', 'boom'],
    ['Error', new Error('bad'), 'bad'],
    ['object with message', { message: 'x' }, 'x'],
    ['nothing', undefined, ''],
  ])('errorText of %s', (_, reason, expected) => {
    expect(errorText(reason)).toBe(expected);
  });

  it('substitute bridge answers an empty object with a warning naming the method', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    installSubstituteBridge();
    await expect(wrappers.GetMe()).resolves.toEqual({});
    expect(warn.mock.calls[0][0]).toMatch(/GetMe.*outside the desktop shell/);
  });

  it('substitute bridge never replaces an injected one', () => {
    const bridge = installFakeBridge();
    installSubstituteBridge();
    expect(window.corvalen?.call).toBe(bridge.call);
  });
});

// The service's registry is the authority: every bound method needs a wrapper of the
// same name and argument count, and no wrapper may name a method that is not bound.
const devshell = process.env.CORVALEN_DEVSHELL ?? '';
const haveDevshell = devshell !== '' && existsSync(devshell);
describe('bridge wrappers against the service registry', () => {
  it.skipIf(!haveDevshell)(
    haveDevshell
      ? 'match corvalen360-devshell --list-methods'
      : 'match corvalen360-devshell --list-methods (skipped: set CORVALEN_DEVSHELL to a built corvalen360-devshell)',
    () => {
      const listed = JSON.parse(execFileSync(devshell, ['--list-methods'], { encoding: 'utf8' })) as MethodSignature[];
      const registered = new Map(listed.map((m) => [m.name, m.arity]));
      const wrapped = new Map(boundMethods.map((m) => [m.name, m.arity]));
      expect({
        notWrapped: [...registered.keys()].filter((name) => !wrapped.has(name)),
        notRegistered: [...wrapped.keys()].filter((name) => !registered.has(name)),
        arityDiffers: [...wrapped].filter(([name, arity]) => registered.has(name) && registered.get(name) !== arity),
      }).toEqual({ notWrapped: [], notRegistered: [], arityDiffers: [] });
    },
  );
});

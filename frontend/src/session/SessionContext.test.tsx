import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, me, perm } from '../test/fakeBridge';
import { SERVER_URL_KEY, SessionProvider, useSession, type Session } from './SessionContext';

let session: Session;
function Probe() {
  session = useSession();
  return <div data-testid="state">{`${session.loading ? 'loading' : 'ready'}:${session.user?.name ?? 'nobody'}`}</div>;
}
const state = () => screen.getByTestId('state').textContent;
const flush = () => act(async () => {});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

afterEach(() => vi.useRealTimers());

describe('session check at start', () => {
  it('gives up waiting after 5 seconds, and a late answer still signs the user in', async () => {
    vi.useFakeTimers();
    const answer = deferred<unknown>();
    installFakeBridge({ GetMe: () => answer.promise });
    render(<SessionProvider><Probe /></SessionProvider>);
    await act(() => vi.advanceTimersByTimeAsync(4999));
    expect(state()).toBe('loading:nobody');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(state()).toBe('ready:nobody');
    await act(async () => answer.resolve(me([perm('fees')])));
    expect(state()).toBe('ready:Grace Wanjiru');
    expect(session.permissions).toEqual([perm('fees')]);
  });

  it('a failed check leaves the user signed out and says so on the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeBridge({
      GetMe: () => {
        throw '[UNAUTHORIZED] no session';
      },
    });
    render(<SessionProvider><Probe /></SessionProvider>);
    await flush();
    expect(state()).toBe('ready:nobody');
    expect(error).toHaveBeenCalledWith('Session check failed:', '[UNAUTHORIZED] no session');
  });

  it('a null answer changes nothing; an absent permission list becomes empty', async () => {
    installFakeBridge({ GetMe: () => null });
    render(<SessionProvider><Probe /></SessionProvider>);
    await flush();
    expect(state()).toBe('ready:nobody');

    installFakeBridge({ Login: () => ({ ...me(), permissions: null }) });
    await act(() => session.login(12, 'grace@school.ac.ke', 'secret1'));
    expect(state()).toBe('ready:Grace Wanjiru');
    expect(session.permissions).toEqual([]);
  });

  it.each([
    ['a saved address is applied before the session check', 'http://10.0.0.5:8080', [['SetServerURL', ['http://10.0.0.5:8080']], ['GetMe', []]]],
    ['an empty saved address is not applied', '', [['GetMe', []]]],
  ])('%s', async (_, saved, calls) => {
    window.localStorage.setItem(SERVER_URL_KEY, saved);
    const bridge = installFakeBridge();
    render(<SessionProvider><Probe /></SessionProvider>);
    await flush();
    expect(bridge.call.mock.calls).toEqual(calls);
    expect(session.serverURL).toBe(saved);
  });
});

describe('session operations', () => {
  async function signedIn(handlers: Parameters<typeof installFakeBridge>[0] = {}) {
    const bridge = installFakeBridge({ GetMe: () => me([perm('students')]), ...handlers });
    render(<SessionProvider><Probe /></SessionProvider>);
    await flush();
    expect(state()).toBe('ready:Grace Wanjiru');
    return bridge;
  }

  it('logout clears the session, a failed one too, passing the failure on', async () => {
    await signedIn({
      Logout: () => {
        throw 'request failed: connection refused';
      },
    });
    await expect(act(() => session.logout())).rejects.toBe('request failed: connection refused');
    await flush();
    expect(state()).toBe('ready:nobody');
    expect([session.school, session.permissions]).toEqual([null, []]);

    installFakeBridge({ Logout: () => null });
    await act(() => session.logout());
    expect(state()).toBe('ready:nobody');
    expect([session.school, session.permissions]).toEqual([null, []]);
  });

  it('a failed login changes nothing and passes the rejection on', async () => {
    await signedIn({
      Login: () => {
        throw '[INVALID_CREDENTIALS] wrong password';
      },
    });
    await expect(act(() => session.login(12, 'x@y.ke', 'badpass'))).rejects.toBe('[INVALID_CREDENTIALS] wrong password');
    expect(state()).toBe('ready:Grace Wanjiru');
  });

  it('updateServerURL applies, keeps and stores the address exactly as typed', async () => {
    const bridge = await signedIn();
    await act(() => session.updateServerURL(' http://school.example/ '));
    expect(bridge.callsOf('SetServerURL')).toEqual([[' http://school.example/ ']]);
    expect(session.serverURL).toBe(' http://school.example/ ');
    expect(window.localStorage.getItem(SERVER_URL_KEY)).toBe(' http://school.example/ ');
  });

  it('hasPermission follows the signed-in permissions', async () => {
    await signedIn();
    expect([session.hasPermission('students', 'view'), session.hasPermission('fees', 'view')]).toEqual([true, false]);
  });
});

// Test helper for the screen tests: one screen inside the session, signed in with
// the given permissions, against the fake bridge.
import { act, render } from '@testing-library/react';
import type { ComponentType } from 'react';
import { MemoryRouter } from 'react-router';
import type { PermissionInfo } from '../bridge';
import { SessionProvider } from '../session/SessionContext';
import { installFakeBridge, me, type Handler } from '../test/fakeBridge';

/** `path` is where the router starts (for screens that read the address). */
export async function renderScreen(Screen: ComponentType, permissions: PermissionInfo[], handlers: Record<string, Handler> = {}, path = '/') {
  const bridge = installFakeBridge({ GetMe: () => me(permissions), ...handlers });
  render(
    <MemoryRouter initialEntries={[path]}>
      <SessionProvider>
        <Screen />
      </SessionProvider>
    </MemoryRouter>,
  );
  await settle();
  return bridge;
}

/** Lets every pending bridge answer and the renders after it run. */
export const settle = () => act(async () => {});

/** A promise with its resolve at hand, for answers that arrive late. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

export const fail = (text: string) => () => {
  throw text;
};

// The page's end of the bridge. The shells inject `window.corvalen` before any page
// script runs; every call resolves with the method's JSON result or rejects with the
// error's text as a plain string.

export type BridgeCall = (method: string, args: unknown[]) => Promise<unknown>;

declare global {
  interface Window {
    corvalen?: { call: BridgeCall };
  }
}

/** The text of a rejection, whatever shape the shell or a caller gave it. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object' && 'message' in reason) {
    return String((reason as { message: unknown }).message ?? '');
  }
  return reason == null ? '' : String(reason);
}

export async function call<R>(method: string, args: unknown[]): Promise<R> {
  const bridge = window.corvalen;
  if (!bridge) throw `${method}: no bridge to the desktop service`;
  try {
    return (await bridge.call(method, args)) as R;
  } catch (reason) {
    throw errorText(reason);
  }
}

/**
 * Outside the desktop shell (an ordinary browser during development) every call
 * answers an empty object after a console warning, so the page renders and stays
 * on the sign-in screen.
 */
export function installSubstituteBridge(): void {
  if (window.corvalen) return;
  window.corvalen = {
    call: (method) => {
      console.warn(`${method} was called outside the desktop shell; answering an empty object`);
      return Promise.resolve({});
    },
  };
}

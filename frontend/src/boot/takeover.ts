// The app taking over the sign-in card that index.html paints before the
// bundle has loaded (see public/boot.js and scripts/prerender.mjs). Whatever
// the user did in the meantime stays: typed text, the focus, a submit.

declare global {
  interface Window {
    /** A form submitted before the app took over, held by boot.js. */
    heldSubmit?: HTMLFormElement;
  }
}

let typedEarly: Record<string, string> = {};

/**
 * Whether the page still shows the card painted with it, to be hydrated in
 * place; if so, notes what the user typed into it. Otherwise the root is
 * emptied for a fresh render.
 */
export function adoptSignInCard(root: HTMLElement): boolean {
  // Read here again: boot.js may not have run yet, and the route may have changed since it did.
  const route = location.hash.replace(/^#/, '');
  const onSignIn = route === '' || route === '/' || route === '/login';
  if (document.documentElement.dataset.boot === 'elsewhere' || !onSignIn || !root.firstElementChild) {
    root.replaceChildren();
    return false;
  }
  // The app sends "/" to the sign-in screen: go there first, so the first
  // render is the card's own and hydrates instead of redrawing it.
  if (route !== '/login') history.replaceState(history.state, '', '#/login');
  for (const field of root.querySelectorAll('input')) {
    if (field.id && field.value !== '') typedEarly[field.id] = field.value;
  }
  return true;
}

/** What the user typed into a field of the card before the app took over ('' if nothing). */
export function typedBeforeTakeover(fieldId: string): string {
  return typedEarly[fieldId] ?? '';
}

/**
 * Once the app's first render is in place (hydrating keeps the card's own
 * elements, so the focus and caret stay where they were): a held submit is replayed.
 */
export function finishTakeover() {
  document.documentElement.dataset.boot = 'app';
  typedEarly = {};
  const held = window.heldSubmit;
  delete window.heldSubmit;
  if (held?.isConnected) held.requestSubmit();
}

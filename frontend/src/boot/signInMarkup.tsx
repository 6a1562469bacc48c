// Build-time entry (scripts/prerender.mjs): the sign-in screen as the page's
// first markup, rendered from the app itself so the card cannot drift from it.
import { renderToString } from 'react-dom/server';
import { MemoryRouter } from 'react-router';
import { App } from '../App';

export function signInMarkup(): string {
  return renderToString(
    <MemoryRouter initialEntries={['/login']}>
      <App />
    </MemoryRouter>,
  );
}

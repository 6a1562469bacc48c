import { AppRoutes } from './routes/AppRoutes';
import { SessionProvider } from './session/SessionContext';

/**
 * The whole page below its router: the window gives it the address bar's hash,
 * the build renders it once at the sign-in screen into index.html (see
 * boot/signInMarkup.tsx), so the card painted with the page is this very tree.
 */
export function App() {
  return (
    <SessionProvider>
      <AppRoutes />
    </SessionProvider>
  );
}

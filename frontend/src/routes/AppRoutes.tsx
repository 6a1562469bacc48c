import { lazy, Suspense } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router';
import { LoadingIndicator, LoadingView } from '../components/Loading';
import { ComingLater } from '../screens/ComingLater';
import { LoginScreen } from '../screens/LoginScreen';
import { useSession } from '../session/SessionContext';
import { RouteGuard } from './RouteGuard';
import { appRoutes } from './table';

// Shown while a screen's code is fetched (marked busy, so tests can wait it out).
function ChunkLoading({ whole = false }: { whole?: boolean }) {
  return <div aria-busy="true">{whole ? <LoadingView /> : <LoadingIndicator />}</div>;
}

// The menu and frame load with the first guarded screen, not with the sign-in screen.
const AppLayout = lazy(() => import('../layout/AppLayout').then((module) => ({ default: module.AppLayout })));

export function AppRoutes() {
  const { loading, user } = useSession();
  const { pathname } = useLocation();
  // The sign-in screen paints at once; the start-up session check (which finds
  // no session on a fresh start) moves on to the dashboard when it finds one.
  // Other paths wait for the check, so a guarded screen never flashes the sign-in.
  const startsSignedOut = pathname === '/' || pathname === '/login';
  if (loading && !user && !startsSignedOut) return <LoadingView />;

  return (
    <Routes>
      <Route path="/login" element={user ? <Navigate to="/dashboard" replace /> : <LoginScreen />} />
      {/* One layout for all guarded routes, so the menu stays in place between screens. */}
      <Route
        element={
          <RouteGuard>
            <Suspense fallback={<ChunkLoading whole />}>
              <AppLayout />
            </Suspense>
          </RouteGuard>
        }
      >
        {appRoutes.map(({ path, module, title, screen: Screen }) => (
          <Route
            key={path}
            path={path}
            // Keyed by path: each screen opened gets a fresh frame (and update check), even
            // when the previous screen was drawn by the same component.
            element={
              <RouteGuard key={path} module={module}>
                <Suspense fallback={<ChunkLoading />}>{Screen ? <Screen /> : <ComingLater title={title} />}</Suspense>
              </RouteGuard>
            }
          />
        ))}
      </Route>
      <Route path="*" element={<Navigate to={user ? '/dashboard' : '/login'} replace />} />
    </Routes>
  );
}

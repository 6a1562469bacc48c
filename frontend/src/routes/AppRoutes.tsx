import { Navigate, Route, Routes } from 'react-router';
import { LoadingView } from '../components/Loading';
import { AppLayout } from '../layout/AppLayout';
import { ComingLater } from '../screens/ComingLater';
import { LoginScreen } from '../screens/LoginScreen';
import { useSession } from '../session/SessionContext';
import { RouteGuard } from './RouteGuard';
import { appRoutes } from './table';

export function AppRoutes() {
  const { loading, user } = useSession();
  if (loading && !user) return <LoadingView />;

  return (
    <Routes>
      <Route path="/login" element={user ? <Navigate to="/dashboard" replace /> : <LoginScreen />} />
      {/* One layout for all guarded routes, so the menu stays in place between screens. */}
      <Route
        element={
          <RouteGuard>
            <AppLayout />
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
                {Screen ? <Screen /> : <ComingLater title={title} />}
              </RouteGuard>
            }
          />
        ))}
      </Route>
      <Route path="*" element={<Navigate to={user ? '/dashboard' : '/login'} replace />} />
    </Routes>
  );
}

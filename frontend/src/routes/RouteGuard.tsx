import type { ReactNode } from 'react';
import { Navigate } from 'react-router';
import { LoadingView } from '../components/Loading';
import { useSession } from '../session/SessionContext';

/** Shows its screen only to a signed-in user who may view the module, if one is given. */
export function RouteGuard({ module, children }: { module?: string; children: ReactNode }) {
  const { loading, user, hasPermission } = useSession();
  if (loading) return <LoadingView />;
  if (!user) return <Navigate to="/login" replace />;
  if (module && !hasPermission(module, 'view')) return <Navigate to="/dashboard" replace />;
  return <>{children}</>;
}

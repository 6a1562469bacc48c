import { useCallback } from 'react';
import { useNavigate } from 'react-router';
import { useSession } from '../session/SessionContext';

/** Signs out and goes to the sign-in screen, also when the server could not be told (the failure is logged). */
export function useSignOut(): () => Promise<void> {
  const { logout } = useSession();
  const navigate = useNavigate();
  return useCallback(async () => {
    try {
      await logout();
    } catch (err) {
      console.error('Sign-out failed:', err);
    }
    navigate('/login');
  }, [logout, navigate]);
}

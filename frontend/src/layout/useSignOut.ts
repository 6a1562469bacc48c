import { useCallback } from 'react';
import { useNavigate } from 'react-router';
import { useSession } from '../session/SessionContext';

/** Signs out and goes to the sign-in screen; a failed sign-out leaves everything as it was. */
export function useSignOut(): () => Promise<void> {
  const { logout } = useSession();
  const navigate = useNavigate();
  return useCallback(async () => {
    try {
      await logout();
    } catch (err) {
      console.error('Sign-out failed:', err);
      return;
    }
    navigate('/login');
  }, [logout, navigate]);
}

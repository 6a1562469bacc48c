import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  GetMe,
  InitializeSchool,
  Login,
  Logout,
  SetServerURL,
  type LoginResponse,
  type MeResponse,
  type PermissionInfo,
  type SchoolInfo,
  type StaffInfo,
} from '../bridge';
import { hasPermission as permits } from './permissions';

export const SERVER_URL_KEY = 'corvalen_server_url';
/** After this long the start-up check stops holding the window on the loading view. */
export const SESSION_CHECK_CUTOFF_MS = 5000;

export interface Session {
  user: StaffInfo | null;
  school: SchoolInfo | null;
  permissions: PermissionInfo[];
  loading: boolean;
  serverURL: string;
  login(schoolId: number, email: string, password: string): Promise<LoginResponse | null>;
  logout(): Promise<void>;
  checkSession(): Promise<void>;
  initializeSchool(schoolId: number): Promise<void>;
  updateServerURL(url: string): Promise<void>;
  hasPermission(module: string, action: string): boolean;
  refreshPermissions(): Promise<MeResponse | null>;
}

const SessionContext = createContext<Session | null>(null);

export function useSession(): Session {
  const session = useContext(SessionContext);
  if (!session) throw new Error('useSession outside SessionProvider');
  return session;
}

function readSavedServerURL(): string {
  try {
    return window.localStorage.getItem(SERVER_URL_KEY) ?? '';
  } catch {
    return '';
  }
}

export function SessionProvider({ children }: { children: ReactNode }) {
  const [user, setUser] = useState<StaffInfo | null>(null);
  const [school, setSchool] = useState<SchoolInfo | null>(null);
  const [permissions, setPermissions] = useState<PermissionInfo[]>([]);
  const [loading, setLoading] = useState(true);
  const [serverURL, setServerURL] = useState('');

  const adopt = useCallback((record: LoginResponse) => {
    setUser(record.staff ?? null);
    setSchool(record.school ?? null);
    setPermissions(record.permissions ?? []);
  }, []);

  // Bumped by every sign-in and sign-out: a session check that was asked before
  // one of them is out of date when it answers, and is not applied.
  const epoch = useRef(0);

  const checkSession = useCallback(async () => {
    const cutoff = setTimeout(() => setLoading(false), SESSION_CHECK_CUTOFF_MS);
    const asked = epoch.current;
    try {
      const me = await GetMe();
      if (me && asked === epoch.current) adopt(me);
    } catch (err) {
      console.error('Session check failed:', err);
      if (asked === epoch.current) setUser(null);
    } finally {
      clearTimeout(cutoff);
      setLoading(false);
    }
  }, [adopt]);

  // Start-up: the saved address must be in force before the session check's request.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      const saved = readSavedServerURL();
      if (saved) {
        try {
          await SetServerURL(saved);
        } catch (err) {
          console.error('Applying the saved server address failed:', err);
        }
        setServerURL(saved);
      }
      await checkSession();
    })();
  }, [checkSession]);

  const login = useCallback(
    async (schoolId: number, email: string, password: string) => {
      const reply = await Login(schoolId, email, password);
      if (reply) {
        epoch.current += 1;
        adopt(reply);
        setLoading(false);
      }
      return reply;
    },
    [adopt],
  );

  // The service forgets the session even when the server could not be told, so
  // the page does too; the failure is still passed on to be reported.
  const logout = useCallback(async () => {
    try {
      await Logout();
    } finally {
      epoch.current += 1;
      setUser(null);
      setSchool(null);
      setPermissions([]);
    }
  }, []);

  const initializeSchool = useCallback(async (schoolId: number) => {
    await InitializeSchool(schoolId);
  }, []);

  const updateServerURL = useCallback(async (url: string) => {
    await SetServerURL(url);
    setServerURL(url);
    try {
      window.localStorage.setItem(SERVER_URL_KEY, url);
    } catch (err) {
      console.error('Saving the server address failed:', err);
    }
  }, []);

  const refreshPermissions = useCallback(async () => {
    try {
      const me = await GetMe();
      if (me) adopt(me);
      return me;
    } catch (err) {
      console.error('Failed to refresh permissions:', err);
      throw err;
    }
  }, [adopt]);

  const hasPermission = useCallback(
    (module: string, action: string) => permits(permissions, module, action),
    [permissions],
  );

  const value = useMemo<Session>(
    () => ({
      user,
      school,
      permissions,
      loading,
      serverURL,
      login,
      logout,
      checkSession,
      initializeSchool,
      updateServerURL,
      hasPermission,
      refreshPermissions,
    }),
    [user, school, permissions, loading, serverURL, login, logout, checkSession, initializeSchool, updateServerURL, hasPermission, refreshPermissions],
  );

  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

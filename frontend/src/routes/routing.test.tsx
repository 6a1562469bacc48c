import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, useLocation, useNavigate, type NavigateFunction } from 'react-router';
import { describe, expect, it } from 'vitest';
import type { PermissionInfo } from '../bridge';
import { SessionProvider } from '../session/SessionContext';
import { installFakeBridge, me, perm } from '../test/fakeBridge';
import { AppRoutes } from './AppRoutes';

let navigate: NavigateFunction;
function Where() {
  navigate = useNavigate();
  return <output data-testid="where">{useLocation().pathname}</output>;
}

async function open(path: string, permissions: PermissionInfo[] | 'signed out', handlers = {}) {
  const bridge = installFakeBridge({
    GetMe: () => {
      if (permissions === 'signed out') throw '[UNAUTHORIZED] no session';
      return me(permissions);
    },
    ...handlers,
  });
  render(
    <MemoryRouter initialEntries={[path]}>
      <SessionProvider>
        <AppRoutes />
        <Where />
      </SessionProvider>
    </MemoryRouter>,
  );
  await act(async () => {});
  await screensLoaded();
  return bridge;
}
// Screens and the frame are fetched on first use.
const screensLoaded = () =>
  waitFor(() => expect(document.querySelector('[aria-busy="true"]')).toBeNull(), { timeout: 5000 });
const where = () => screen.getByTestId('where').textContent;

// A teacher who may see students and attendance, but neither the dashboard module nor rbac.
const teacher = [perm('students'), perm('attendance'), perm('fees', false)];

describe('route guard', () => {
  it.each([
    ['/students', 'signed out', '/login'],
    ['/profile', 'signed out', '/login'],
    ['/no-such-screen', 'signed out', '/login'],
    ['/login', [], '/dashboard'],
    ['/no-such-screen', [], '/dashboard'],
    ['/users', [], '/users'],
    ['/users', teacher, '/dashboard'],
    ['/fees', teacher, '/dashboard'],
    ['/students', teacher, '/students'],
    ['/profile', teacher, '/profile'],
    ['/dashboard', teacher, '/dashboard'],
  ] as const)('%s for %j lands on %s', async (path, permissions, expected) => {
    await open(path, permissions as PermissionInfo[] | 'signed out');
    expect(where()).toBe(expected);
  });

  it('shows only the loading view while the start-up check runs', async () => {
    installFakeBridge({ GetMe: () => new Promise(() => {}) });
    render(
      <MemoryRouter initialEntries={['/dashboard']}>
        <SessionProvider>
          <AppRoutes />
        </SessionProvider>
      </MemoryRouter>,
    );
    expect(screen.getByText('Loading Corvalen 360…')).toBeTruthy();
  });

  it('paints the sign-in screen before the start-up check answers, and a check answered after a sign-in is ignored', async () => {
    let answerCheck: (reason: string) => void = () => {};
    installFakeBridge({
      GetMe: () => new Promise((_, reject) => (answerCheck = reject)),
      Login: () => me([]),
    });
    render(
      <MemoryRouter initialEntries={['/']}>
        <SessionProvider>
          <AppRoutes />
          <Where />
        </SessionProvider>
      </MemoryRouter>,
    );
    await act(async () => {});
    expect(where()).toBe('/login');
    expect(screen.getByPlaceholderText('Enter your school ID')).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText('Enter your school ID'), { target: { value: '12' } });
    fireEvent.click(screen.getByText('Next →'));
    await act(async () => {});
    fireEvent.change(screen.getByPlaceholderText('principal@school.ac.ke'), { target: { value: 'grace@school.ac.ke' } });
    fireEvent.change(screen.getByPlaceholderText('••••••••'), { target: { value: 'secret1' } });
    fireEvent.click(screen.getByText('Sign In'));
    await screen.findByText('Kilima Secondary School', {}, { timeout: 3000 });
    expect(where()).toBe('/dashboard');

    // The check asked before the sign-in now fails: the user stays signed in.
    await act(async () => answerCheck('[UNAUTHORIZED] no session'));
    expect(where()).toBe('/dashboard');
  });
});

describe('menu', () => {
  const sidebar = () => within(document.querySelector('.sidebar-nav') as HTMLElement);
  const entry = (label: string) => sidebar().getByText(label).closest('.nav-item') as HTMLElement;
  const sectionHeader = (title: string) => sidebar().getByText(title).closest('button') as HTMLElement;
  const openSections = () =>
    Array.from(document.querySelectorAll('.nav-section.open .nav-section-header .nav-label')).map((n) => n.textContent);

  it('dims what the user may not view, without hiding it', async () => {
    await open('/students', teacher);
    expect(entry('Student Register').tagName).toBe('A');
    expect(entry('Discipline & Merit').tagName).toBe('A');
    for (const label of ['ID Cards', 'Notifications', 'Profile', 'Sign Out']) {
      expect(entry(label).getAttribute('aria-disabled')).toBe('true');
      expect(entry(label).title).toBe('Access Denied: Lacks permission for this module');
    }
    fireEvent.click(entry('Sign Out'));
    await act(async () => {});
    expect(where()).toBe('/students');
    expect(entry('Dashboard').tagName).toBe('A');
  });

  it('without dashboard rights the user box still opens the profile and the door button signs out', async () => {
    const bridge = await open('/students', teacher);
    const userBox = document.querySelector('.user-box') as HTMLElement;
    fireEvent.click(within(userBox).getByText('Grace Wanjiru'));
    expect(where()).toBe('/profile');
    fireEvent.click(within(userBox).getByTitle('Logout'));
    await act(async () => {});
    expect(bridge.callsOf('Logout')).toHaveLength(1);
    expect(where()).toBe('/login');
  });

  it('a sign-out the server did not hear still leads to the sign-in screen', async () => {
    await open('/students', [], {
      Logout: () => {
        throw 'request failed: connection refused';
      },
    });
    fireEvent.click(screen.getByTitle('Logout'));
    await act(async () => {});
    expect(where()).toBe('/login');
  });

  it('opens sections by click (one at a time) and by route (adding to the open ones)', async () => {
    await open('/dashboard', []);
    expect(openSections()).toEqual([]);
    fireEvent.click(sectionHeader('Students'));
    fireEvent.click(sectionHeader('Academics'));
    expect(openSections()).toEqual(['Academics']);
    fireEvent.click(sectionHeader('Academics'));
    expect(openSections()).toEqual([]);

    fireEvent.click(sectionHeader('Students'));
    await act(async () => navigate('/fees'));
    expect(openSections()).toEqual(['Students', 'Finance']);
    await act(async () => navigate('/staff'));
    expect(openSections()).toEqual(['Students', 'Finance']);
    fireEvent.click(sectionHeader('Finance'));
    expect(openSections()).toEqual(['Students']);
  });

  it('every screen opened draws a fresh frame that checks for an update again', async () => {
    const bridge = await open('/students', [], { CheckForUpdate: () => ({ version: '2.0', download_url: '', release_notes: '', required: false }) });
    fireEvent.click(await screen.findByText('Dismiss'));
    await act(async () => navigate('/attendance'));
    await waitFor(() => expect(bridge.callsOf('CheckForUpdate')).toHaveLength(2), { timeout: 5000 });
    expect(await screen.findByText('Dismiss')).toBeTruthy();
  });

  it('highlights the entry of the current route', async () => {
    await open('/attendance', []);
    expect(entry('Attendance').className).toContain('active');
    expect(entry('Student Register').className).not.toContain('active');
  });
});

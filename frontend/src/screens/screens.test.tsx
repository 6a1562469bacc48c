import { act, fireEvent, render, screen } from '@testing-library/react';
import { Link, MemoryRouter, Route, Routes } from 'react-router';
import { describe, expect, it } from 'vitest';
import { SessionProvider } from '../session/SessionContext';
import { installFakeBridge, me, type Handler } from '../test/fakeBridge';
import { LoginScreen } from './LoginScreen';
import { ProfileScreen } from './ProfileScreen';

async function renderAt(path: string, handlers: Record<string, Handler>) {
  const bridge = installFakeBridge(handlers);
  render(
    <MemoryRouter initialEntries={[path]}>
      <SessionProvider>
        <Routes>
          <Route path="/login" element={<LoginScreen />} />
          <Route path="/profile" element={<ProfileScreen />} />
          <Route path="/dashboard" element={<Link to="/profile">dashboard</Link>} />
        </Routes>
      </SessionProvider>
    </MemoryRouter>,
  );
  await act(async () => {});
  return bridge;
}
const type = (placeholder: string, value: string) =>
  fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });
const submit = async (caption: string) => {
  fireEvent.click(screen.getByText(caption));
  await act(async () => {});
};
const fail = (text: string) => () => {
  throw text;
};

describe('sign-in screen', () => {
  it('reads the school id as a whole number and signs in with it', async () => {
    const bridge = await renderAt('/login', { GetMe: fail('no session'), Login: () => me() });
    type('Enter your school ID', '0012');
    await submit('Next →');
    expect(screen.getByText('#0012')).toBeTruthy();
    type('principal@school.ac.ke', 'grace@school.ac.ke');
    type('••••••••', 'secret1');
    await submit('Sign In');
    expect(bridge.callsOf('InitializeSchool')).toEqual([[12]]);
    expect(bridge.callsOf('Login')).toEqual([[12, 'grace@school.ac.ke', 'secret1']]);
    expect(screen.getByText('dashboard')).toBeTruthy();
  });

  it.each([
    ['an empty field', '', {}, 'Please enter a School ID'],
    ['the service refusal', '0', { InitializeSchool: fail('invalid school ID') }, 'invalid school ID'],
    ['a failure without text', '5', { InitializeSchool: fail('') }, 'School verification failed. Please check the ID.'],
  ])('step 1 shows %s', async (_, id, handlers, message) => {
    await renderAt('/login', { GetMe: fail('no session'), ...handlers });
    type('Enter your school ID', id);
    await submit('Next →');
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(screen.getByText('Next →')).toBeTruthy();
  });

  it('step 2 falls back to its own text and keeps the typed values', async () => {
    await renderAt('/login', { GetMe: fail('no session'), Login: fail('') });
    type('Enter your school ID', '12');
    await submit('Next →');
    type('principal@school.ac.ke', 'grace@school.ac.ke');
    type('••••••••', 'secret1');
    await submit('Sign In');
    expect(screen.getByRole('alert').textContent).toBe('Login failed. Check your credentials.');
    await submit('← Back to School ID');
    expect((screen.getByPlaceholderText('Enter your school ID') as HTMLInputElement).value).toBe('12');
    expect(screen.getByRole('alert').textContent).toBe('Login failed. Check your credentials.');
  });
});

describe('profile screen', () => {
  // The session signs in as a teacher; the profile's own GetMe then answers through `meHandler`.
  async function signedIn(meHandler: Handler, extra: Record<string, Handler> = {}) {
    const handlers: Record<string, Handler> = { GetMe: () => me([], 'Teacher'), ...extra };
    const bridge = await renderAt('/dashboard', handlers);
    handlers.GetMe = meHandler;
    await submit('dashboard');
    return bridge;
  }

  it.each([
    ['Principal', 'Full administrative access'],
    ['Teacher', 'Standard role permissions'],
  ])('an empty permission list for a %s reads "%s"', async (role, text) => {
    await signedIn(() => me([], role));
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('falls back to the session data when GetMe fails', async () => {
    await signedIn(fail('[UNAUTHORIZED] gone'));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('My Profile');
    expect(screen.getByText('Grace Wanjiru')).toBeTruthy();
    expect(screen.getByText('Teacher')).toBeTruthy();
    expect(screen.getByText('Standard role permissions')).toBeTruthy();
  });

  it('checks the length first, then sends the staff id and the new password', async () => {
    const bridge = await signedIn(() => me([], 'Teacher'), { UpdatePassword: fail('') });
    type('Enter your current password', 'old-secret');
    type('Enter new password (min 6 chars)', '12345');
    await submit('Save New Password');
    expect(screen.getByRole('alert').textContent).toBe('⚠️ Password must be at least 6 characters');
    expect(bridge.callsOf('UpdatePassword')).toEqual([]);

    type('Enter new password (min 6 chars)', 'newpass1');
    await submit('Save New Password');
    expect(bridge.callsOf('UpdatePassword')).toEqual([[{ staff_id: 7, new_password: 'newpass1', current_password: 'old-secret' }]]);
    expect(screen.getByRole('alert').textContent).toBe('⚠️ Failed to update password');
  });
});

import { vi } from 'vitest';
import type { MeResponse, PermissionInfo } from '../bridge';

export type Handler = (...args: unknown[]) => unknown;

/**
 * Stands in for the shell's injected bridge: each method answers through its handler
 * (a thrown value becomes the rejection); methods without one resolve with null.
 */
export function installFakeBridge(handlers: Record<string, Handler> = {}) {
  const call = vi.fn(async (method: string, args: unknown[]) => {
    const handler = handlers[method];
    return handler ? handler(...args) : null;
  });
  window.corvalen = { call };
  return {
    call,
    callsOf: (method: string) => call.mock.calls.filter(([m]) => m === method).map(([, args]) => args),
  };
}

export const perm = (module: string, view = true, rest = false): PermissionInfo => ({
  module,
  can_view: view,
  can_create: rest,
  can_edit: rest,
  can_delete: rest,
});

export function me(permissions: PermissionInfo[] = [], role = 'Principal'): MeResponse {
  return {
    staff: { id: 7, name: 'Grace Wanjiru', email: 'grace@school.ac.ke', phone: '0712345678', role, is_active: true },
    school: {
      id: 12,
      name: 'Kilima Secondary School',
      county: 'Nyeri',
      sub_county: 'Othaya',
      motto: 'Strive',
      phone: '',
      email: '',
      academic_year: '2026',
      current_term: 1,
      logo_url: '',
    },
    permissions,
    is_owner: false,
  };
}

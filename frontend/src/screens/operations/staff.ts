// The staff list the issue and payroll dialogs pick from. `ListStaff` belongs
// to the staff area; where its wrapper is not part of this build the pickers
// offer no staff, as they do for a user who may not list staff.
import * as bridge from '../../bridge';

export interface StaffOption {
  id: number;
  name: string;
  role?: string;
}

export function listStaff(): Promise<StaffOption[]> {
  const list = (bridge as Record<string, unknown>).ListStaff as (() => Promise<StaffOption[] | null>) | undefined;
  if (!list) return Promise.reject('ListStaff is not available');
  return list().then((staff) => staff ?? []);
}

export const roleOf = (s: StaffOption) => (typeof s.role === 'string' ? s.role : '');

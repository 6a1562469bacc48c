// The lists the staff screens read, each failing on its own into an empty list.
import { ListPermissionOverrides, ListRoles, ListStaff, type PermissionOverride, type Role, type StaffMember } from '../../bridge';

export function orEmpty<T>(what: string, load: Promise<T[] | null>): Promise<T[]> {
  return load.then(
    (list) => list ?? [],
    (err: unknown) => {
      console.error(`Loading ${what} failed:`, err);
      return [];
    },
  );
}

export interface StaffLists {
  staff: StaffMember[];
  roles: Role[];
  overrides: PermissionOverride[];
}

export async function loadStaffLists(withOverrides: boolean): Promise<StaffLists> {
  const [staff, roles, overrides] = await Promise.all([
    orEmpty('staff', ListStaff()),
    orEmpty('roles', ListRoles()),
    withOverrides ? orEmpty('permission overrides', ListPermissionOverrides()) : Promise.resolve([]),
  ]);
  return { staff, roles, overrides };
}

/** Whether a create reply says the new member has no password to sign in with yet. */
export function createdWithoutPassword(reply: unknown): boolean {
  return !!reply && typeof reply === 'object' && (reply as { has_password?: unknown }).has_password === false;
}

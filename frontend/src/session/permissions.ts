import type { PermissionInfo } from '../bridge';

const ACTION_FLAGS = {
  view: 'can_view',
  create: 'can_create',
  edit: 'can_edit',
  delete: 'can_delete',
} as const satisfies Record<string, keyof PermissionInfo>;

/**
 * The page's rule for what to show. An empty list allows everything; otherwise the
 * first entry for the module decides. The service's gate decides what is done.
 */
export function hasPermission(
  permissions: readonly PermissionInfo[] | null | undefined,
  module: string,
  action: string,
): boolean {
  if (!permissions || permissions.length === 0) return true;
  const entry = permissions.find((p) => p.module === module);
  if (!entry) return false;
  if (!Object.hasOwn(ACTION_FLAGS, action)) return false;
  return entry[ACTION_FLAGS[action as keyof typeof ACTION_FLAGS]] === true;
}

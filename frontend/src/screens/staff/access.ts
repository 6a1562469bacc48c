// The vocabulary of access control as the screens show it, and the reading of
// a role's stored permissions.
import type { JsonValue } from '../../bridge';

/** The modules the permissions matrix, its editor and the override form offer, in order. */
export const MODULES = [
  'dashboard', 'academic', 'students', 'timetable', 'attendance', 'fees', 'payroll', 'store', 'library',
  'sms', 'reports', 'identity', 'financial_reports', 'general_ledger', 'rbac', 'classes', 'departments', 'notification',
] as const;

export const ACTIONS = [
  { action: 'view', letter: 'V', label: 'View', flag: 'can_view' },
  { action: 'create', letter: 'C', label: 'Create', flag: 'can_create' },
  { action: 'edit', letter: 'E', label: 'Edit', flag: 'can_edit' },
  { action: 'delete', letter: 'D', label: 'Delete', flag: 'can_delete' },
] as const;

export type Flag = (typeof ACTIONS)[number]['flag'];
export type Flags = Record<Flag, boolean>;
export interface ModuleRights extends Flags {
  module: string;
}

export const NO_RIGHTS: Flags = { can_view: false, can_create: false, can_edit: false, can_delete: false };

/** "financial_reports" → "Financial Reports". */
export function displayName(name: string): string {
  return name.replace(/_/g, ' ').replace(/(^|\s)(\S)/g, (_, space: string, first: string) => space + first.toUpperCase());
}

const CAPITALISED: Record<Flag, string> = { can_view: 'CanView', can_create: 'CanCreate', can_edit: 'CanEdit', can_delete: 'CanDelete' };

/**
 * A role's permissions by module (lower case): from a list or JSON text holding
 * one, with snake_case or capitalised keys; anything else grants nothing.
 */
export function readRolePermissions(raw: JsonValue | undefined): Map<string, Flags> {
  let value: unknown = raw;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return new Map();
    }
  }
  const rights = new Map<string, Flags>();
  if (!Array.isArray(value)) return rights;
  for (const entry of value) {
    if (!entry || typeof entry !== 'object' || Array.isArray(entry)) continue;
    const record = entry as Record<string, unknown>;
    const module = record.module ?? record.Module;
    if (typeof module !== 'string') continue;
    const flags = { ...NO_RIGHTS };
    for (const { flag } of ACTIONS) flags[flag] = (record[flag] ?? record[CAPITALISED[flag]]) === true;
    rights.set(module.toLowerCase(), flags);
  }
  return rights;
}

/** Every module of the list, in order, with its flags (absent: all off): what a save sends. */
export function permissionRows(rights: Map<string, Flags>): ModuleRights[] {
  return MODULES.map((module) => ({ module, ...(rights.get(module) ?? NO_RIGHTS) }));
}

import { describe, expect, it } from 'vitest';
import { perm } from '../test/fakeBridge';
import { hasPermission } from './permissions';

describe('hasPermission', () => {
  const feesViewOnly = [perm('students', true, true), perm('fees', true, false)];
  it.each([
    ['empty list allows everything', [], 'anything', 'delete', true],
    ['absent list allows everything', null, 'fees', 'view', true],
    ['module without an entry', feesViewOnly, 'rbac', 'view', false],
    ['view flag', feesViewOnly, 'fees', 'view', true],
    ['create flag', feesViewOnly, 'fees', 'create', false],
    ['edit flag', feesViewOnly, 'students', 'edit', true],
    ['delete flag', feesViewOnly, 'students', 'delete', true],
    ['unknown action', feesViewOnly, 'students', 'approve', false],
    ['inherited property name as action', feesViewOnly, 'students', 'constructor', false],
    ['module compared exactly', feesViewOnly, 'Fees', 'view', false],
    ['first duplicate entry decides', [perm('fees', false), perm('fees', true)], 'fees', 'view', false],
  ] as const)('%s', (_, permissions, module, action, expected) => {
    expect(hasPermission(permissions as never, module, action)).toBe(expected);
  });
});

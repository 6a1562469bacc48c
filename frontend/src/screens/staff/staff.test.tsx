import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import { MODULES, displayName, permissionRows, readRolePermissions } from './access';
import { passwordProblem, roleChoices } from './AccessDialogs';
import { coverage, teacherRows } from './teachers';
import { TeachersScreen } from './TeachersScreen';
import { UsersAccessScreen } from './UsersAccessScreen';

const on = { can_view: true, can_create: false, can_edit: true, can_delete: false };

describe('reading a role’s permissions', () => {
  it.each([
    ['an array', [{ module: 'fees', ...on }]],
    ['JSON text', JSON.stringify([{ module: 'fees', ...on }])],
    ['capitalised keys and module', [{ Module: 'Fees', CanView: true, CanEdit: true }]],
  ])('reads %s', (_, raw) => {
    expect(readRolePermissions(raw).get('fees')).toEqual(on);
  });

  it.each([
    ['absent', undefined],
    ['unparsable text', '[{"module":'],
    ['an object', { module: 'fees', can_view: true }],
    ['a list of junk', [null, 3, 'fees', { can_view: true }]],
  ])('grants nothing when %s', (_, raw) => {
    expect(readRolePermissions(raw as never).size).toBe(0);
  });

  it('saves every module of the list in order, absent ones all off', () => {
    const rows = permissionRows(readRolePermissions([{ module: 'rbac', can_view: true }]));
    expect(rows.map((r) => r.module)).toEqual([...MODULES]);
    expect(rows).toHaveLength(18);
    expect(rows.find((r) => r.module === 'rbac')).toEqual({ module: 'rbac', can_view: true, can_create: false, can_edit: false, can_delete: false });
    expect(rows.find((r) => r.module === 'dashboard')).toEqual({ module: 'dashboard', can_view: false, can_create: false, can_edit: false, can_delete: false });
  });
});

describe('small rules', () => {
  it.each([
    ['financial_reports', 'Financial Reports'],
    ['class teacher', 'Class Teacher'],
    ['Principal', 'Principal'],
    ['', ''],
  ])('shows %j as %j', (name, shown) => expect(displayName(name)).toBe(shown));

  it.each([
    ['abcde', 'abcdf', 'Passwords do not match'],
    ['abcde', 'abcde', 'Password must be at least 6 characters'],
    ['abcdef', 'abcdef', ''],
  ])('checks %s / %s', (password, confirm, problem) => expect(passwordProblem(password, confirm)).toBe(problem));

  it('offers the roles the staff hold, then the others, valued by stored name', () => {
    const staff = [{ role: 'teacher' }, { role: 'class_teacher' }, { role: 'teacher' }, { role: '' }] as never[];
    const roles = [{ id: 1, name: 'teacher' }, { id: 2, name: 'Bursar' }] as never[];
    expect(roleChoices(staff, roles)).toEqual(['class_teacher', 'teacher', 'Bursar']);
  });

  it('counts distinct teachers per subject and falls back to the assignment list', () => {
    const a = (id: number, teacher: number, subject: number) => ({ id, teacher_id: teacher, subject_id: subject, class_id: id }) as never;
    const all = [a(1, 7, 3), a(2, 7, 3), a(3, 7, 3), a(4, 8, 4), a(5, 9, 4)];
    expect(coverage(3, all)).toBe('1 teacher');
    expect(coverage(4, all)).toBe('2 teachers');
    expect(coverage(5, all)).toBe('⚠ Unassigned');
    const rows = teacherRows([{ staff: { id: 7, name: 'A' }, assignments: [] }, { id: 8, name: 'B' }] as never[], all);
    expect(rows.map((r) => [r.teacher.id, r.assignments.length])).toEqual([
      [7, 3],
      [8, 1],
    ]);
  });
});

const admin = [perm('rbac', true, true)];
const staff = [
  { id: 3, name: 'Esther Rotich', email: 'bursar@school.ke', phone: '', role: 'Bursar', is_active: true },
  { id: 4, name: 'Mary Ouma', email: 'mary@school.ke', phone: '0722', role: 'class_teacher', is_active: true },
];
const roles = [
  { id: 2, name: 'Bursar', description: 'Money', is_system: true, permissions: [{ Module: 'Fees', CanView: true }] },
  { id: 5, name: 'class_teacher', description: 'Form teachers', is_system: false },
];

const openUsers = (permissions = admin) =>
  renderScreen(UsersAccessScreen, permissions, {
    ListStaff: () => staff,
    ListRoles: () => roles,
    ListPermissionOverrides: () => [{ id: 9, staff_id: 99, module: 'financial_reports', action: 'view', allowed: false }],
  });

const notice = () => document.querySelector('.alert-box')?.textContent;

describe('Users & Access', { timeout: 20_000 }, () => {
  it('lights the rights a role stores in any letter case and names unknown staff by id', async () => {
    await openUsers();
    const fees = screen.getByText('fees').closest('tr')!;
    expect(within(fees).getAllByTitle('View')[0].className).toBe('right-on');
    expect(within(fees).getAllByTitle('Create')[0].className).toBe('right-off');
    const override = screen.getByText('Staff #99').closest('tr')!;
    expect(override.textContent).toContain('Financial Reports');
    expect(override.textContent).toContain('Denied');
  });

  it('checks a new password before sending anything', async () => {
    const bridge = await openUsers();
    fireEvent.click(screen.getAllByLabelText('Reset Password')[0]);
    const dialog = within(document.querySelector<HTMLElement>('.dialog')!);
    const [password, confirm] = [dialog.getByPlaceholderText('Min. 6 characters'), dialog.getByPlaceholderText('Repeat password')];
    const submit = () => fireEvent.click(dialog.getByText('Reset Password', { selector: 'button' }));
    fireEvent.change(password, { target: { value: 'abcde' } });
    fireEvent.change(confirm, { target: { value: 'abcdx' } });
    submit();
    expect(notice()).toBe('Passwords do not match');
    fireEvent.change(confirm, { target: { value: 'abcde' } });
    submit();
    expect(notice()).toBe('Password must be at least 6 characters');
    expect(bridge.callsOf('ResetStaffPassword')).toEqual([]);
  });

  it('saves all eighteen modules with the ticked flag changed', async () => {
    const bridge = await openUsers();
    fireEvent.click(screen.getByText('✎ Edit Bursar'));
    fireEvent.click(screen.getByLabelText('rbac view'));
    fireEvent.click(screen.getByText('Save Permissions'));
    await settle();
    const [[roleId, rows]] = bridge.callsOf('UpdateRolePermissions') as [[number, { module: string; can_view: boolean }[]]];
    expect(roleId).toBe(2);
    expect(rows.map((r) => r.module)).toEqual([...MODULES]);
    expect(rows.filter((r) => r.can_view).map((r) => r.module)).toEqual(['fees', 'rbac']);
    expect(notice()).toBe('✓ Permissions saved');
  });

  it('shows the create and delete controls only with those rights', async () => {
    await openUsers([perm('rbac', true, false)]);
    expect(screen.queryByText('Add Staff Member')).toBeNull();
    expect(screen.queryByText('🔑 Permission Overrides')).toBeNull();
    expect((screen.getAllByLabelText('Edit')[0] as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('Teachers', { timeout: 20_000 }, () => {
  it('offers only active teachers in the assignment dialog and shows chips by name', async () => {
    vi.spyOn(window, 'alert').mockImplementation(() => {});
    const bridge = await renderScreen(TeachersScreen, admin, {
      ListTeachers: () => [
        { staff: { id: 7, name: 'Jane Achieng', email: 'j@s.ke', role: 'Teacher', is_active: true }, assignments: [] },
        { staff: { id: 8, name: 'Old Timer', email: '', role: 'HOD', is_active: false }, assignments: [] },
      ],
      ListAssignments: () => [{ id: 1, teacher_id: 7, subject_id: 3, class_id: 12, stream_id: 0, subject: null, class: null, staff: null, stream: null }],
      ListSubjects: () => [{ id: 3, name: 'Chemistry', code: 'CHE' }],
      ListClasses: () => JSON.stringify([{ id: 12, name: 'Form 2', level: 2 }]),
    });
    expect(screen.getByText('Chemistry / Form 2')).toBeTruthy();
    expect(screen.getByText('Old Timer')).toBeTruthy();
    fireEvent.click(screen.getByText('+ Add Assignment'));
    const teacher = screen.getByLabelText('Teacher') as HTMLSelectElement;
    expect([...teacher.options].map((o) => o.text)).toEqual(['— Select Teacher —', 'Jane Achieng']);
    fireEvent.click(screen.getByText('Create Assignment'));
    expect(window.alert).toHaveBeenCalledWith('Please select a teacher, subject, and class');
    expect(bridge.callsOf('CreateAssignment')).toEqual([]);
  });
});

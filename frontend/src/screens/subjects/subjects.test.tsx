import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Subject } from '../../bridge';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import { DepartmentsScreen } from '../departments/DepartmentsScreen';
import { SubjectsScreen } from './SubjectsScreen';

const maths: Subject = { id: 2, name: 'Mathematics', code: 'MAT', department: 'Sciences', is_optional: false };
const music: Subject = { ...maths, id: 6, name: 'Music', code: 'MUS', department: '' };
const sciences = { id: 1, name: 'Sciences', description: 'Labs', hod: 'Mary Akinyi' };
const cells = (text: string) => Array.from(screen.getByText(text).closest('tr')!.querySelectorAll('td')).map((td) => [td.className, td.textContent]);

describe('subjects', () => {
  it('lists each subject with its code and department, and an edit sends the changed record', async () => {
    const bridge = await renderScreen(SubjectsScreen, [perm('departments', true, true)], {
      ListSubjects: () => [maths, music],
      ListDepartments: () => [sciences],
      UpdateSubject: () => ({}),
    });
    expect(cells('Music')).toEqual([['', 'MUS'], ['', 'Music'], ['', '—'], ['row-actions', 'EditDel']]);
    fireEvent.click(screen.getAllByText('Edit')[1]);
    fireEvent.change(screen.getByPlaceholderText('e.g. Mathematics'), { target: { value: 'Music & Drama' } });
    fireEvent.change(screen.getByDisplayValue('No Department'), { target: { value: 'Sciences' } });
    fireEvent.click(screen.getByText('Save'));
    await settle();
    expect(bridge.callsOf('UpdateSubject')).toEqual([[6, { name: 'Music & Drama', code: 'MUS', department: 'Sciences', is_optional: false }]]);
    expect(bridge.callsOf('ListSubjects')).toHaveLength(2);
  });
});

describe('departments', () => {
  it('an edited department goes back whole, its id included', async () => {
    const bridge = await renderScreen(DepartmentsScreen, [perm('departments', true, true)], { ListDepartments: () => [sciences], SaveDepartment: () => ({}) });
    fireEvent.click(screen.getByText('Edit'));
    fireEvent.change(screen.getByDisplayValue('Mary Akinyi'), { target: { value: 'John Kamau' } });
    fireEvent.click(screen.getByText('Save'));
    await settle();
    expect(bridge.callsOf('SaveDepartment')).toEqual([[{ ...sciences, hod: 'John Kamau' }]]);
  });
});

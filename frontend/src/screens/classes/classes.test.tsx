import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import { ClassesScreen } from './ClassesScreen';
import { mappingBody, mappingFor, toggleSubject } from './classSubjects';

const maths = { id: 2, name: 'Mathematics', code: 'MAT', department: 'Sciences', is_optional: false };
const form1 = {
  id: 1,
  school_id: 1,
  name: 'Form 1',
  level: 1,
  subjects: [
    { id: 1, subject_id: 2, stream_id: 0, lessons_per_week: 7, subject: maths },
    { id: 2, subject_id: 5, stream_id: 4, lessons_per_week: 3, subject: { ...maths, id: 5, name: 'CRE' } },
  ],
};
const lists = {
  ListClasses: () => [form1],
  ListStreams: () => [{ id: 4, name: 'East' }],
  ListSubjects: () => [maths, { ...maths, id: 5, name: 'CRE' }, { ...maths, id: 6, name: 'Music' }],
  ListClassTeachers: () => [{ id: 1, class_id: 1, stream_id: 4, teacher_id: 42 }],
  ListStaff: () => [],
};

describe('class subjects', () => {
  it('gives a newly chosen subject 5 lessons and keeps an earlier value when chosen again', () => {
    let m = mappingFor(form1 as never, 0);
    expect(m.lessons.get(2)).toBe(7);
    m = toggleSubject(m, 6);
    expect(m.lessons.get(6)).toBe(5);
    m = toggleSubject(toggleSubject(m, 2), 2);
    expect(m.lessons.get(2)).toBe(7);
    expect(mappingBody(0, toggleSubject(m, 6))).toEqual({ stream_id: 0, subject_ids: [2], lessons_per_week: { '2': 7 } });
  });
});

describe('Classes screen', { timeout: 20_000 }, () => {
  it('shows subjects per stream and an unknown class teacher by id', async () => {
    await renderScreen(ClassesScreen, [perm('classes', true, true)], lists);
    expect(screen.getByText('Common Subjects')).toBeTruthy();
    expect(screen.getByText('Mathematics 7/wk')).toBeTruthy();
    expect(screen.getByText('Stream: East')).toBeTruthy();
    expect(screen.getByText('Staff #42')).toBeTruthy();
  });

  it('shows a viewer no edit, subject, class teacher or delete controls', async () => {
    await renderScreen(ClassesScreen, [perm('classes', true, false)], lists);
    for (const name of ['Edit Subjects', '👤 Class Teacher', 'Add Class', 'Add Stream', '+ Add Stream']) expect(screen.queryByText(name)).toBeNull();
    expect(screen.queryByLabelText('Edit Form 1')).toBeNull();
    expect(screen.queryByLabelText('Delete Form 1')).toBeNull();
  });

  it('loads the chosen stream’s subjects into the dialog and saves them', async () => {
    const bridge = await renderScreen(ClassesScreen, [perm('classes', true, true)], lists);
    fireEvent.click(screen.getByText('Edit Subjects'));
    fireEvent.change(screen.getByLabelText('Target Stream'), { target: { value: '4' } });
    expect((screen.getByLabelText('CRE lessons per week') as HTMLInputElement).value).toBe('3');
    fireEvent.click(screen.getByText('Music').closest('button')!);
    fireEvent.click(screen.getByText('Save Mappings'));
    await settle();
    expect(bridge.callsOf('UpdateClassSubjects')).toEqual([[1, { stream_id: 4, subject_ids: [5, 6], lessons_per_week: { '5': 3, '6': 5 } }]]);
  });
});

import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import { displayName, gradeOf, schoolMean, scoreTone, splitClass, type SummaryRow } from './grading';
import { matrixEntries } from './MatrixDialog';
import { PerformanceScreen } from './PerformanceScreen';
import { entriesOf, marksMap, type EntryStudent } from './RecordMarksView';

const row = (cls: string, subject: string, mean_score: number, stream = ''): SummaryRow => ({
  class: cls,
  class_name: cls.split(' ').slice(0, 2).join(' '),
  stream,
  subject,
  mean_score,
  mean_grade: gradeOf(mean_score),
  student_count: 25,
});

describe('grading', () => {
  it('grades a mark on the twelve-grade scale, first match wins', () => {
    const cases: [number | string | null, string][] = [
      [80, 'A'], [79.5, 'A-'], [75, 'A-'], [70, 'B+'], [65, 'B'], [60, 'B-'], [59.99, 'C+'], [50, 'C'],
      [45, 'C-'], [40, 'D+'], [39.99, 'D'], [30, 'D-'], [29, 'E'], [-1, 'E'], ['', 'E'], [null, 'E'], ['72', 'B+'],
    ];
    for (const [mark, grade] of cases) expect(gradeOf(mark), String(mark)).toBe(grade);
  });

  it('colours scores by band', () => {
    expect([60, 59.9, 40, 39.99].map(scoreTone)).toEqual(['success', 'info', 'info', 'danger']);
  });

  it('drops one leading Class, Form or Grade word followed by white space', () => {
    const cases: [string, string][] = [
      ['Form 2', '2'], ['grade 7', '7'], ['CLASS 3', '3'], ['Form  4', '4'],
      ['Formula 1', 'Formula 1'], ['Form2', 'Form2'], ['Grades 3', 'Grades 3'], ['Form Form 1', 'Form 1'],
    ];
    for (const [name, shown] of cases) expect(displayName(name)).toBe(shown);
  });

  it('splits a summary class into the class and its stream', () => {
    expect(splitClass('Form')).toEqual({ className: 'Form', stream: 'All Streams' });
    expect(splitClass('Form 2')).toEqual({ className: 'Form 2', stream: 'All Streams' });
    expect(splitClass('Form 2 East')).toEqual({ className: 'Form 2', stream: 'East' });
    expect(splitClass(' Form  2 Upper   East ')).toEqual({ className: 'Form 2', stream: 'Upper East' });
  });

  it('takes the school mean as the mean of class means, not of rows', () => {
    const rows = [
      ...Array.from({ length: 10 }, (_, i) => row('Form 1', `S${i}`, 50)),
      ...Array.from({ length: 30 }, (_, i) => row('Form 2', `S${i}`, i % 2 ? 60 : 80)),
    ];
    expect(schoolMean(rows)).toBe(60);
    expect(schoolMean([])).toBe(0);
  });
});

describe('mark entries', () => {
  const students: EntryStudent[] = [
    { id: 1, remote_id: 501, name: 'Amani' },
    { id: 2, remote_id: 0, name: 'Baraka' },
    { id: 3, name: 'Chebet' },
  ];

  it('matches loaded marks by server id, or by own id when the server id is 0', () => {
    const map = marksMap(students, [
      { student_id: 501, marks: 71 },
      { student_id: 2, marks: 40 },
      { student_id: 3, marks: 88 }, // no remote_id: matches nothing
      { student_id: 1, marks: 10 }, // own id of a student with a server id: no match
    ]);
    expect(map).toEqual({ '501': '71', 'local-2': '40' });
  });

  it('resends every loaded mark and saves a typed one under the student id', () => {
    const entries = entriesOf({ '501': '71', 'local-2': '', 'local-3': '55' }, students, '7', '2', 'CAT1');
    expect(entries.map((e) => [e.student_id, e.marks])).toEqual([[501, 71], [2, null], [3, 55]]);
    expect(entries[0]).toMatchObject({ subject_id: 7, term: 2, exam_type: 'CAT1', year: new Date().getFullYear() });
  });

  it('builds the matrix list from every mark in each student map, an emptied box as null', () => {
    const entries = matrixEntries({ '9': { '1': 60, '2': NaN }, '10': {} }, '3', 'Endterm');
    expect(entries).toEqual([
      { student_id: 9, subject_id: 1, term: 3, year: new Date().getFullYear(), exam_type: 'Endterm', marks: 60 },
      { student_id: 9, subject_id: 2, term: 3, year: new Date().getFullYear(), exam_type: 'Endterm', marks: null },
    ]);
  });
});

describe('performance screen', () => {
  const summary = [row('Form 1 East', 'Maths', 70, 'East'), row('Form 1 East', 'English', 0, 'East'), row('Form 2', 'Maths', 50)];
  let alerts: string[];
  beforeEach(() => {
    alerts = [];
    vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
  });
  const open = (extra = {}) =>
    renderScreen(PerformanceScreen, [perm('academic', true, true), perm('classes')], {
      ListClasses: () => [{ id: 1, school_id: 1, name: 'Form 1', level: 1 }, { id: 2, school_id: 1, name: 'Form 2', level: 2 }],
      ListStreams: () => [{ id: 4, name: 'East' }],
      ListSubjects: () => [{ id: 7, name: 'Maths', code: 'MAT', department: '', is_optional: false }, { id: 8, name: 'English', code: 'ENG', department: '', is_optional: false }],
      GetClassesPerformanceSummary: () => JSON.stringify(summary), // text replies are parsed first
      GetAtRiskStudents: () => [{ name: 'Juma', subject: 'Maths', class_stream: 'Form 2', marks: 31.6 }],
      GetClassRankings: () => [],
      GetAuthorisedSubjects: () => ({ all: false, subjects: [{ ID: 8, Name: 'English' }] }),
      ...extra,
    });

  it('shows the figures and asks rankings for the first class', async () => {
    const bridge = await open();
    const cards = Array.from(document.querySelectorAll('.stat-card')).map((c) => c.textContent);
    expect(cards).toEqual(['School Mean Score40.0↑ Term 1', 'Subjects Tracked2Across all classes', 'At-Risk Students1Mean below 40%', 'Classes Total2Active this term']);
    expect(bridge.callsOf('GetClassRankings')).toEqual([['Form 1', 'All Streams', '1', 'Endterm']]);
    expect(bridge.callsOf('GetAuthorisedSubjects')).toEqual([[7, 'Principal', 0, 0]]);
    expect(screen.getByText('32')).toBeTruthy();
  });

  it('refreshes the summary only on Refresh and opens the matrix of the row clicked', async () => {
    const bridge = await open({ GetClassMatrix: () => ({ students: [], subjects: [] }) });
    fireEvent.click(screen.getByRole('button', { name: 'Summary' }));
    const cells = (label: string) => Array.from(screen.getByText(label).closest('tr')!.querySelectorAll('td')).map((td) => td.textContent);
    expect(cells('1 East')).toEqual(['1 East', '0.0', '70.0', '35.0']);
    expect(cells('Subject Avg')).toEqual(['Subject Avg', '—', '60.0', '40.0']);
    fireEvent.change(screen.getByLabelText('Term'), { target: { value: '2' } });
    await settle();
    expect(bridge.callsOf('GetClassesPerformanceSummary')).toHaveLength(1);
    fireEvent.click(screen.getByText('1 East'));
    await settle();
    expect(bridge.callsOf('GetClassMatrix')).toEqual([['Form 1', 'East', 2, 'Endterm']]);
    expect(screen.getByText('No students found in this class level.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(bridge.callsOf('GetClassesPerformanceSummary').at(-1)).toEqual(['2', 'Endterm']);
  });

  it('refuses to save marks the permission check does not allow', async () => {
    const bridge = await open({
      GetClassPerformance: () => ({ students: [{ id: 1, remote_id: 501, name: 'Amani', admission_number: '4100', stream: 'East' }], results: [{ student_id: 501, marks: 79.5 }] }),
      CheckMarksPermission: () => false,
    });
    fireEvent.click(screen.getByRole('button', { name: 'Record Marks' }));
    expect(screen.getAllByRole('option', { name: 'English' })).toHaveLength(1); // only the authorised subject
    fireEvent.change(screen.getByLabelText('Class'), { target: { value: 'Form 1' } });
    fireEvent.change(screen.getByLabelText('Subject'), { target: { value: '8' } });
    fireEvent.click(screen.getByRole('button', { name: 'Load' }));
    await settle();
    expect((screen.getByLabelText('Marks for Amani') as HTMLInputElement).value).toBe('79.5');
    expect(screen.getByText('A-')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save Marks' }));
    await settle();
    expect(bridge.callsOf('CheckMarksPermission')).toEqual([[7, 'Principal', 1, 0, 8]]);
    expect(alerts).toEqual(['You are not authorised to enter marks for this subject and class.']);
    expect(bridge.callsOf('SaveMarks')).toEqual([]);
  });
});

import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { fail, renderScreen, settle } from '../renderScreen';
import type { DisciplineCase, Student } from '../../bridge';
import { DisciplineScreen } from './DisciplineScreen';
import { caseRequest, newDraft } from './CaseForm';

const student = (id: number, name: string, adm: string): Student => ({ id, name, admission_number: adm, form: 1, stream: 'East', is_active: true });
const students = [student(1, 'Amina Wanjiku', 'ADM/001'), student(2, 'Brian Otieno', 'ADM/002'), ...Array.from({ length: 10 }, (_, i) => student(10 + i, `Achieng ${i}`, `ADM/1${i}`))];
const base: DisciplineCase = {
  id: 1,
  student_id: 1,
  type: 'Warning',
  category: 'discipline',
  severity: 'low',
  incident_date: '2026-02-03T00:00:00Z',
  description: 'Late to class',
  action_taken: '',
  term: 1,
  year: 2026,
  resolved: false,
  resolved_at: '',
  resolved_by: 0,
  guardian_notified: false,
  created_at: '2026-02-03T08:00:00Z',
};
const cases: DisciplineCase[] = [
  base,
  { ...base, id: 2, student_id: 2, type: 'Suspension', severity: 'high', description: 'Fighting', action_taken: 'Sent home' },
  { ...base, id: 3, student_id: 2, type: 'Expulsion', severity: 'high', resolved: true, guardian_notified: true, description: 'Arson' },
  { ...base, id: 4, student_id: 500, category: 'merit', type: 'Merit', severity: 'odd', term: 0, description: 'Top of class', incident_date: '' },
];
const full = [perm('students', true, true)];

// The register answers a search the way the service does: name or admission number, any case.
const register = (_page: unknown, search: unknown) => {
  const needle = String(search).toLowerCase();
  const found = students.filter((s) => s.name.toLowerCase().includes(needle) || s.admission_number.toLowerCase().includes(needle));
  return { students: found, total_pages: 3, total: 130, page: 1 };
};
const open = (permissions = full, extra = {}) =>
  renderScreen(DisciplineScreen, permissions, { ListDisciplineCases: () => cases, ListStudents: register, ...extra });
/** Lets the picker's typing pause pass and its search answer. */
const searched = () => act(() => new Promise((r) => setTimeout(r, 350)));
const row = (description: string) => screen.getByText(description).closest('tr') as HTMLElement;
const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await settle();
};
const shownDescriptions = () => Array.from(document.querySelectorAll('tbody tr td:nth-child(7)')).map((td) => td.textContent);

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
});

describe('discipline list', () => {
  it('loads all cases with the first page of students and counts them', async () => {
    const bridge = await open();
    expect(bridge.callsOf('ListDisciplineCases')).toEqual([[0]]);
    expect(bridge.callsOf('ListStudents')).toEqual([[1, '', '', '']]);
    const values = Array.from(document.querySelectorAll('.stat-card')).map((c) => c.textContent);
    expect(values).toEqual(['📋4Total Incidents', '⚠️3Unresolved', '🏆1Merits / Awards', '📅3Current Term']);
    const cells = (d: string) => Array.from(row(d).querySelectorAll('td')).slice(0, 9).map((td) => td.textContent);
    expect(cells('Fighting')).toEqual(['Brian Otieno', 'Suspension', 'High', 'discipline', new Date(2026, 1, 3).toLocaleDateString(), 'Term 1', 'Fighting', 'Sent home', 'Open']);
    expect(cells('Top of class')).toEqual(['Student #500', 'Merit', 'Low', 'merit', '-', '-', 'Top of class', '-', 'Open']);
    expect(screen.getByText('4 records')).toBeTruthy();
  });

  it('with no cases shows the empty panel and a current term of 0', async () => {
    await open(full, { ListDisciplineCases: () => null });
    expect(screen.getByText('No discipline records')).toBeTruthy();
    expect(document.querySelectorAll('.stat-value')[3].textContent).toBe('0');
  });

  it.each([
    ['a failure text', fail('permission denied: students/view'), 'permission denied: students/view'],
    ['its own text when the failure has none', fail(''), 'Failed to load discipline records'],
  ])('a failed load shows %s', async (_, answer, text) => {
    await open(full, { ListDisciplineCases: answer });
    expect(alerts).toEqual([text]);
  });

  it.each([
    ['all', '', ['Late to class', 'Fighting', 'Arson', 'Top of class']],
    ['Suspension', '', ['Fighting']],
    ['all', 'adm/002', ['Fighting', 'Arson']],
    ['all', 'MERIT', ['Top of class']],
    ['Expulsion', 'brian', ['Arson']],
  ])('type %s and search "%s"', async (type, search, shown) => {
    await open();
    fireEvent.change(screen.getByLabelText('Type filter'), { target: { value: type } });
    fireEvent.change(screen.getByPlaceholderText('Search student or description...'), { target: { value: search } });
    expect(shownDescriptions()).toEqual(shown);
    expect(screen.getByText(`${shown.length} records`)).toBeTruthy();
  });

  it('names a learner beyond the first page as the case names it, and finds the case by that name', async () => {
    const named = { ...base, id: 9, student_id: 900, description: 'Skipped prep', student_name: 'Zawadi Kerubo', admission_number: 'ADM/900' };
    await open(full, { ListDisciplineCases: () => [...cases, named] });
    expect(row('Skipped prep').querySelector('td')!.textContent).toBe('Zawadi Kerubo');
    for (const text of ['kerubo', 'adm/900']) {
      fireEvent.change(screen.getByPlaceholderText('Search student or description...'), { target: { value: text } });
      expect(shownDescriptions()).toEqual(['Skipped prep']);
    }
    fireEvent.change(screen.getByPlaceholderText('Search student or description...'), { target: { value: 'Student #500' } });
    expect(shownDescriptions()).toEqual([]);
  });
});

describe('row actions', () => {
  const buttons = (d: string) => Array.from(row(d).querySelectorAll('td:last-child > *')).map((b) => b.textContent);

  it('follow the case state, and need the right to create', async () => {
    await open();
    expect(buttons('Late to class')).toEqual(['Edit', 'Resolve', '🗑️']);
    expect(buttons('Fighting')).toEqual(['Edit', 'Resolve', '📱 Notify', '🗑️']);
    expect(buttons('Arson')).toEqual(['📱 Sent', '🗑️']);
  });

  it('are hidden from a user who may only view', async () => {
    await open([perm('students')]);
    expect(buttons('Fighting')).toEqual([]);
    expect(screen.queryByText('+ Record Case')).toBeNull();
  });

  it.each([
    ['Resolve', 'Mark this case as resolved?', 'ResolveDisciplineCase', 'Failed to resolve case'],
    ['📱 Notify', "Send an SMS notification to the student's guardian?", 'NotifyGuardian', 'Failed to notify guardian'],
    ['🗑️', 'Are you sure you want to delete this case? This action cannot be undone.', 'DeleteDisciplineCase', 'Failed to delete case'],
  ])('%s asks first, then calls, reloads, and names its failure', async (label, question, method, failure) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValue(true);
    let answer: () => unknown = () => null;
    const bridge = await open(full, { [method]: () => answer() });
    const button = () => within(row('Fighting')).getByText(label);
    await click(button());
    expect(confirm).toHaveBeenCalledWith(question);
    expect(bridge.callsOf(method)).toEqual([]);
    await click(button());
    expect(bridge.callsOf(method)).toEqual([[2]]);
    expect(bridge.callsOf('ListDisciplineCases')).toHaveLength(2);
    answer = fail('permission denied: students/edit');
    await click(button());
    answer = fail('');
    await click(button());
    expect(alerts).toEqual(['permission denied: students/edit', failure]);
  });
});

describe('case form', () => {
  it('a merit always goes out with severity low', () => {
    expect(caseRequest({ ...newDraft(), category: 'merit', type: 'Merit', severity: 'high', term: '', year: '2026' })).toMatchObject({
      severity: 'low',
      term: 0,
      year: 2026,
    });
  });

  it('picks a student from the register\'s matches and records the case', async () => {
    const bridge = await open();
    await click(screen.getByText('+ Record Case'));
    expect(screen.getByText('New Discipline / Merit Case')).toBeTruthy();
    const lookup = screen.getByPlaceholderText('Search by name or admission number...');
    fireEvent.focus(lookup);
    fireEvent.change(lookup, { target: { value: 'achieng' } });
    const suggestions = () => Array.from(document.querySelectorAll('.suggestions li')) as HTMLElement[];
    await searched();
    expect(suggestions().map((li) => li.textContent)).toEqual(Array.from({ length: 8 }, (_, i) => `Achieng ${i} (ADM/1${i})`));
    fireEvent.change(lookup, { target: { value: 'adm/001' } });
    // The matches of the older text are not offered for the new one.
    expect(suggestions()).toEqual([]);
    await searched();
    expect(suggestions().map((li) => li.textContent)).toEqual(['Amina Wanjiku (ADM/001)']);
    expect(bridge.callsOf('ListStudents').slice(1)).toEqual([[1, 'achieng', '', ''], [1, 'adm/001', '', '']]);
    await click(suggestions()[0]);
    expect(screen.getByText(/Selected: Amina Wanjiku \(ADM\/001\)/)).toBeTruthy();
    expect(suggestions()).toEqual([]);

    fireEvent.change(screen.getByLabelText('Severity'), { target: { value: 'high' } });
    fireEvent.change(screen.getByLabelText('Date *'), { target: { value: '2026-03-01' } });
    fireEvent.change(screen.getByLabelText('Term'), { target: { value: '2' } });
    fireEvent.change(screen.getByLabelText('Description *'), { target: { value: 'Bullying' } });
    fireEvent.change(screen.getByLabelText('Action Taken'), { target: { value: 'Parents called' } });
    await click(screen.getByText('Save'));
    expect(bridge.callsOf('CreateDisciplineCase')).toEqual([
      [
        {
          student_id: 1,
          category: 'discipline',
          type: 'Warning',
          severity: 'high',
          description: 'Bullying',
          incident_date: '2026-03-01',
          action_taken: 'Parents called',
          term: 2,
          year: new Date().getFullYear(),
        },
      ],
    ]);
    expect(screen.queryByText('New Discipline / Merit Case')).toBeNull();
    expect(bridge.callsOf('ListDisciplineCases')).toHaveLength(2);
  });

  it('switching to merit empties the type and hides severity and action', async () => {
    await open();
    await click(screen.getByText('+ Record Case'));
    fireEvent.change(screen.getByLabelText('Category'), { target: { value: 'merit' } });
    expect((screen.getByLabelText('Type *') as HTMLSelectElement).value).toBe('');
    expect(screen.queryByLabelText('Severity')).toBeNull();
    expect(screen.queryByLabelText('Action Taken')).toBeNull();
    expect(Array.from((screen.getByLabelText('Type *') as HTMLSelectElement).options).map((o) => o.text)).toEqual([
      'Select type',
      'Merit',
      'Commendation',
      'Academic Excellence',
      'Sports Achievement',
      'Community Service',
      'Other',
    ]);
  });

  it('edits a case from its record and reports a failed update', async () => {
    const bridge = await open(full, { UpdateDisciplineCase: fail('') });
    await click(within(row('Fighting')).getByText('Edit'));
    expect(screen.getByText('Edit Case')).toBeTruthy();
    expect(screen.getByText(/Selected: Brian Otieno/)).toBeTruthy();
    await click(within(row('Late to class')).getByText('Edit'));
    expect(screen.getByText(/Selected: Amina Wanjiku \(ADM\/001\)/)).toBeTruthy();
    await click(within(row('Fighting')).getByText('Edit'));
    await click(screen.getByText('Update'));
    expect(bridge.callsOf('UpdateDisciplineCase')).toEqual([
      [2, { student_id: 2, category: 'discipline', type: 'Suspension', severity: 'high', description: 'Fighting', incident_date: '2026-02-03', action_taken: 'Sent home', term: 1, year: 2026 }],
    ]);
    expect(alerts).toEqual(['Failed to save record']);
    expect(screen.getByText('Edit Case')).toBeTruthy();
  });
});

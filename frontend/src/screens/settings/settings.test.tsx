import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { fail, renderScreen, settle } from '../renderScreen';
import { currentTermMarker, examCode, newExamRow, termFormError, weightMismatch } from './rules';
import type { ExamConfig } from '../../bridge';
import { SettingsScreen } from './SettingsScreen';

const school = {
  id: 1,
  name: 'Tumaini Hills Secondary School',
  academic_year: '2025/2026',
  current_term: 2,
  motto: 'Light and service',
  county: 'Nakuru',
  kneec_center_code: '',
  logo_url: 'https://x/logo.png',
};
const config = { paybill_number: '', enable_sms: true, use_assessment_numbers: false, mpesa_env: 'sandbox' };
const termDates = [
  { id: 1, term: 1, year: 2025, opening_date: '2025-01-06', closing_date: '2025-04-04' },
  { id: 2, term: 2, year: 2025, opening_date: '2025-04-28', closing_date: '' },
  { id: 3, term: 2, year: 2026, opening_date: 'soon', closing_date: '2026-08-01' },
];
const exam = (id: number, name: string, weight: number, sort: number, aggregate = true): ExamConfig => ({
  id,
  name,
  code: examCode(name),
  out_of: 100,
  weight,
  calculate_aggregate: aggregate,
  sort_order: sort,
});
const exams = [exam(1, 'CAT 1', 30, 1), exam(2, 'End Term', 70, 3)];
const admin = [perm('rbac', true, true)];

const open = (permissions = admin, extra = {}) =>
  renderScreen(SettingsScreen, permissions, {
    GetSchool: () => school,
    GetSchoolConfig: () => config,
    ListTermDates: () => termDates,
    ListExamConfigs: () => exams,
    ListClassesAPI: () => [{ id: 1, name: 'Form 1', level: 1 }, { id: 2, name: 'Form 2', level: 2 }],
    ListStreamsAPI: () => [{ id: 1, name: 'East' }, { id: 2, name: 'West' }, { id: 3, name: 'North' }],
    ...extra,
  });
const click = async (el: HTMLElement | string) => {
  fireEvent.click(typeof el === 'string' ? screen.getByText(el) : el);
  await settle();
};
const change = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const notice = () => document.querySelector('.page-content > .alert-box')?.textContent;

let confirms: boolean[];
beforeEach(() => {
  confirms = [];
  vi.spyOn(window, 'confirm').mockImplementation(() => confirms.shift() ?? true);
});

describe('settings rules', () => {
  it.each([
    ['Dates must be in YYYY-MM-DD format', { term: '4', year: '25', opening_date: '2026-1-5', closing_date: '2026-04-01' }],
    ['Term must be 1, 2, or 3', { term: '4', year: '25', opening_date: '2026-01-05', closing_date: '2026-04-01' }],
    ['Year must be a 4-digit integer', { term: '1', year: '25', opening_date: '2026-01-05', closing_date: '2026-04-01' }],
    ['Year must be a 4-digit integer', { term: '1', year: '2026.5', opening_date: '2026-01-05', closing_date: '2026-04-01' }],
    ['Opening date must be before closing date', { term: '1', year: '2026', opening_date: '2026-04-01', closing_date: '2026-04-01' }],
    ['', { term: '3', year: '2026', opening_date: '2026-09-01', closing_date: '2026-11-20' }],
  ])('term dates: "%s" first', (message, form) => {
    expect(termFormError(form)).toBe(message);
  });

  it.each([
    ['2025/2026', 2, { term: 2, year: 2025 }],
    ['Year 2026', '1', { term: 1, year: 2026 }],
    ['', 2, null],
    ['2026', undefined, null],
  ])('academic year %j, term %j marks %j', (year, term, marker) => {
    expect(currentTermMarker(year, term)).toEqual(marker);
  });

  it('codes, new rows and the weight check', () => {
    expect(examCode('End Term 1')).toBe('endterm1');
    expect(examCode('CAT-2 (Mid)')).toBe('cat2mid');
    expect(newExamRow([])).toMatchObject({ id: 0, out_of: 100, weight: 25, calculate_aggregate: true, sort_order: 1 });
    expect(newExamRow(exams).sort_order).toBe(4);
    expect(weightMismatch([exam(0, 'a', 30, 1), exam(0, 'b', 30, 2), exam(0, 'c', 30, 3)])).toBe(90);
    expect(weightMismatch([exam(0, 'a', 33.33, 1), exam(0, 'b', 33.33, 2), exam(0, 'c', 33.34, 3)])).toBeNull();
    expect(weightMismatch([exam(0, 'a', 100, 1), exam(0, 'b', 50, 2, false)])).toBeNull();
    expect(weightMismatch([])).toBeNull();
  });
});

describe('settings screen', () => {
  it('shows the school, the term calendar with the current term in bold, and the class set-up', async () => {
    await open();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('School Settings');
    expect((screen.getByLabelText('School Name') as HTMLInputElement).value).toBe(school.name);
    expect((screen.getByLabelText('Current Term') as HTMLSelectElement).value).toBe('2');
    const rows = Array.from(document.querySelectorAll('tbody tr')).slice(0, 3);
    expect(rows.map((r) => Array.from(r.querySelectorAll('td')).slice(0, 4).map((td) => td.textContent))).toEqual([
      ['Term 1', '2025', '06 Jan 2025', '04 Apr 2025'],
      ['Term 2', '2025', '28 Apr 2025', 'Not set'],
      ['Term 2', '2026', 'Not set', '01 Aug 2026'],
    ]);
    expect(rows.map((r) => r.className)).toEqual(['', 'current-row', '']);
    expect(screen.getByText('Form 1, Form 2')).toBeTruthy();
    expect(screen.getByText('3 active streams')).toBeTruthy();
    expect(screen.getByText(/No paybill number configured/)).toBeTruthy();
  });

  it('saves both records with the keys it does not know, and reports the outcome', async () => {
    let refuse = false;
    const bridge = await open(admin, { UpdateSchoolConfig: () => (refuse ? fail('permission denied: rbac/edit')() : null) });
    change('Motto', 'Excellence');
    change('M-Pesa Paybill Number', '400200');
    expect(screen.getByText('Active Paybill')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Use Assessment Numbers (CBC)'));
    await click('Save All Settings');
    expect(bridge.callsOf('UpdateSchool')).toEqual([[{ ...school, motto: 'Excellence' }]]);
    expect(bridge.callsOf('UpdateSchoolConfig')).toEqual([[{ ...config, paybill_number: '400200', use_assessment_numbers: true }]]);
    expect(notice()).toBe('✓ Settings saved successfully');
    refuse = true;
    await click('Save All Settings');
    expect(notice()).toBe('Failed to save settings: permission denied: rbac/edit');
    expect((screen.getByLabelText('Motto') as HTMLInputElement).value).toBe('Excellence');
  });

  it('a user without rbac/edit sees every field but cannot save', async () => {
    await open([perm('rbac')]);
    const button = screen.getByText('🔒 View Only (No Edit Permission)') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect((screen.getByLabelText('School Name') as HTMLInputElement).disabled).toBe(false);
  });

  it('failed reads leave their parts empty and the term dates say why', async () => {
    await open(admin, {
      GetSchool: fail('permission denied: rbac/view'),
      ListTermDates: fail('permission denied: academic/view'),
      ListClassesAPI: fail('x'),
    });
    expect((screen.getByLabelText('School Name') as HTMLInputElement).value).toBe('');
    expect(screen.getByText('Failed to load term dates: permission denied: academic/view')).toBeTruthy();
    expect(screen.getByText('None configured')).toBeTruthy();
  });
});

describe('term dates form', () => {
  it('checks the form, then saves, reloads and reports', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      let answer: () => unknown = () => null;
      const bridge = await open(admin, { SetTermDates: () => answer(), ListTermDates: () => [] });
      expect(screen.getByText('No term dates have been configured. Click "Add New" to create one.')).toBeTruthy();
      await click('+ Add New');
      expect(screen.getByText('Add New Term Dates')).toBeTruthy();
      change('Term', '3');
      change('Opening Date', '2026-11-20');
      change('Closing Date', '2026-11-20');
      await click('Save Dates');
      expect(screen.getByRole('alert').textContent).toBe('Opening date must be before closing date');
      change('Year', '25');
      change('Opening Date', '2026-09-01');
      await click('Save Dates');
      expect(screen.getByRole('alert').textContent).toBe('Year must be a 4-digit integer');
      expect(bridge.callsOf('SetTermDates')).toEqual([]);

      answer = fail('[VALIDATION] overlapping term');
      change('Year', '2026');
      await click('Save Dates');
      expect(screen.getByRole('alert').textContent).toBe('Failed to save term dates: [VALIDATION] overlapping term');

      answer = () => null;
      await click('Save Dates');
      expect(bridge.callsOf('SetTermDates')[1]).toEqual([{ term: 3, year: 2026, opening_date: '2026-09-01', closing_date: '2026-11-20' }]);
      expect(bridge.callsOf('ListTermDates')).toHaveLength(2);
      expect(screen.queryByText('Add New Term Dates')).toBeNull();
      expect(notice()).toBe('✓ Term dates updated successfully');
      await act(() => vi.advanceTimersByTimeAsync(4900));
      expect(notice()).toBe('✓ Term dates updated successfully');
      await act(() => vi.advanceTimersByTimeAsync(100));
      expect(notice()).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  it('edits a row from its stored dates', async () => {
    const bridge = await open();
    await click(within(document.querySelectorAll('tbody tr')[0] as HTMLElement).getByText('Edit'));
    expect(screen.getByText('Edit Term 1 — 2025')).toBeTruthy();
    await click('Save Dates');
    expect(bridge.callsOf('SetTermDates')).toEqual([[{ term: 1, year: 2025, opening_date: '2025-01-06', closing_date: '2025-04-04' }]]);
  });
});

describe('exam configuration', () => {
  const examRows = () => Array.from(document.querySelectorAll('.exam-config tbody tr')) as HTMLElement[];

  it('adds a row, codes it from its name, and removes unsaved rows without a call', async () => {
    const bridge = await open();
    await click('+ Add Exam');
    const added = examRows()[2];
    fireEvent.change(within(added).getByLabelText('Exam Name'), { target: { value: 'End Term 1' } });
    expect((within(examRows()[2]).getByLabelText('Code') as HTMLInputElement).value).toBe('endterm1');
    expect((within(examRows()[2]).getByLabelText('Sort') as HTMLInputElement).value).toBe('4');
    fireEvent.change(within(examRows()[2]).getByLabelText('Max Marks'), { target: { value: '' } });
    expect((within(examRows()[2]).getByLabelText('Max Marks') as HTMLInputElement).value).toBe('100');
    await click(within(examRows()[2]).getByLabelText('Remove exam'));
    expect(examRows()).toHaveLength(2);
    expect(bridge.callsOf('DeleteExamConfig')).toEqual([]);
    expect(window.confirm).not.toHaveBeenCalled();
  });

  it('deletes a saved row after confirmation', async () => {
    let answer: () => unknown = fail('permission denied: rbac/edit');
    const bridge = await open(admin, { DeleteExamConfig: () => answer() });
    await click(within(examRows()[0]).getByLabelText('Remove exam'));
    expect(notice()).toBe('Failed to delete: permission denied: rbac/edit');
    expect(examRows()).toHaveLength(2);
    answer = () => null;
    await click(within(examRows()[0]).getByLabelText('Remove exam'));
    expect(bridge.callsOf('DeleteExamConfig')).toEqual([[1], [1]]);
    expect(examRows()).toHaveLength(1);
    expect(notice()).toBe('✓ Exam configuration deleted');
  });

  it('asks before saving weights that do not add up to 100, then sends every row', async () => {
    const bridge = await open();
    fireEvent.change(within(examRows()[1]).getByLabelText('Weight %'), { target: { value: '60' } });
    confirms = [false];
    await click('Save Exam Configuration');
    expect(window.confirm).toHaveBeenCalledWith(
      'Warning: The total weight of exams contributing to the aggregate is 90%, not 100%. Are you sure you want to save?',
    );
    expect(bridge.callsOf('UpdateExamConfigs')).toEqual([]);
    await click('Save Exam Configuration');
    expect(bridge.callsOf('UpdateExamConfigs')).toEqual([[[exams[0], { ...exams[1], weight: 60 }]]]);
    expect(notice()).toBe('✓ Exam configurations saved successfully');
    expect(bridge.callsOf('ListExamConfigs')).toHaveLength(2);
  });
});

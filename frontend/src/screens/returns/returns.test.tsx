import { fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { KNECGridData } from '../../bridge';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import { CurriculumScreen } from './CurriculumScreen';
import { GovNoticesScreen } from './GovNoticesScreen';
import { KemisScreen } from './KemisScreen';
import { KnecCbaScreen, scoresToSave } from './KnecCbaScreen';
import { PlacementScreen } from './PlacementScreen';
import { achievementBand, readRaw } from './readers';
import { RegulatoryScreen } from './RegulatoryScreen';

const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await settle();
};
let downloads: HTMLAnchorElement[] = [];
beforeEach(() => {
  vi.spyOn(window, 'alert').mockImplementation(() => {});
  vi.spyOn(window, 'confirm').mockImplementation(() => true);
  downloads = [];
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push(this);
  });
  URL.createObjectURL = vi.fn(() => 'blob:x');
  URL.revokeObjectURL = vi.fn();
});

describe('readers', () => {
  it('reads raw replies by one rule', () => {
    expect(readRaw(undefined)).toBeNull();
    expect(readRaw(' null ')).toBeNull();
    expect(readRaw('{"a":1}')).toEqual({ a: 1 });
    expect(readRaw(new TextEncoder().encode('{"b":2}'))).toEqual({ b: 2 });
    expect(readRaw({ c: 3 })).toEqual({ c: 3 });
    expect(() => readRaw('Gateway timeout')).toThrow('Gateway timeout');
  });

  it('bands a shown value with the default table, both bounds inside', () => {
    const cases: [string | number, string][] = [
      [80, 'EE'], [100, 'EE'], [79, 'ME'], [59, 'AE'], [39, 'BE'], [0, 'BE'], [79.5, '—'], [101, '—'], [-1, '—'], ['', '—'], ['abc', '—'],
    ];
    for (const [value, band] of cases) expect([value, achievementBand(value)]).toEqual([value, band]);
    expect(achievementBand(79.5, [{ code: 'X', label: '', min_percent: 79, max_percent: 80 }])).toBe('X');
  });

  it('saves only scores from 0 to 100', () => {
    expect(scoresToSave({ 1: '105', 2: '70', 3: '', 4: 'x', 5: '0' })).toEqual({ 2: 70, 5: 0 });
  });
});

describe('Curriculum', () => {
  const overview = { version: 'v2024', stages: [{ key: 'junior_school', name: 'Junior School', grades: [{ name: 'Grade 7' }], learning_areas: [1, 2] }], pathways: ['STEM'] };

  it('asks for a level first, then shows the counts created', async () => {
    const bridge = await renderScreen(CurriculumScreen, [perm('classes', true, true)], {
      GetCurriculumOverview: () => overview,
      ApplyCurriculum: () => JSON.stringify({ message: 'Done', classes: 9, subjects: 40, links: 120 }),
    });
    expect(screen.getByText('2 learning areas', { exact: false })).toBeTruthy();
    await click(screen.getByText('✨ Apply curriculum'));
    expect(screen.getByText('Select at least one education level')).toBeTruthy();
    expect(bridge.callsOf('ApplyCurriculum')).toEqual([]);
    fireEvent.click(screen.getByText('Junior School'));
    await click(screen.getByText('✨ Apply curriculum'));
    expect(bridge.callsOf('ApplyCurriculum')[0][0]).toEqual({
      stages: ['junior_school'], re_choice: 'cre', lang_choice: 'kiswahili', include_indigenous: false, include_optionals: false, pathways: [],
    });
    expect(screen.getByText('Done — 9 classes, 40 subjects, 120 links created (existing items kept).')).toBeTruthy();
  });
});

describe('Placement', () => {
  const overview = {
    year: 2026, grade_name: 'Grade 9', w_kjsea: 60, w_kpsea: 20, w_sba: 20, cohort: 1, n_kjsea: 1, n_kpsea: 0, n_sba: 1,
    rows: [{ rank: 1, name: 'Achieng Otieno', admission_no: 'JS1', stream: '', kpsea: 0, has_kpsea: false, sba: 61.5, has_sba: true, kjsea: 80, has_kjsea: true, composite: 60.3, complete: false }],
  };
  const chooseFile = async () => {
    const input = document.querySelector('input[type=file]') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(['adm,score\nJS1,80\n'], 'r.csv')] } });
    await settle();
  };

  it('shows a missing part as a dash and Partial, and counts what an import matched', async () => {
    const bridge = await renderScreen(PlacementScreen, [perm('academic', true, true)], {
      GetPlacementOverview: () => overview,
      ImportPlacementResults: () => ({ imported: 50, unmatched: 3 }),
    });
    const row = screen.getByText('Achieng Otieno').closest('tr') as HTMLElement;
    expect(within(row).getAllByText('—')).toHaveLength(2); // stream, KPSEA
    expect(within(row).getByText('Partial')).toBeTruthy();
    await chooseFile();
    await click(screen.getByText('Import'));
    expect(JSON.parse(bridge.callsOf('ImportPlacementResults')[0][0] as string)).toEqual({
      csv: 'adm,score\nJS1,80\n', assessment_type: 'KJSEA', year: 2026, match_by: 'admission',
    });
    expect(screen.getByRole('status').textContent).toBe(
      "Imported 50 result(s). 3 row(s) unmatched. 3 row(s) didn't match a learner (check the identifier column).",
    );
    expect(bridge.callsOf('GetPlacementOverview')).toHaveLength(2);
  });

  it('leaves the form as it was for a reply of "null"', async () => {
    await renderScreen(PlacementScreen, [perm('academic', true, true)], { GetPlacementOverview: () => overview, ImportPlacementResults: () => 'null' });
    await chooseFile();
    await click(screen.getByText('Import'));
    expect(screen.queryByRole('status')).toBeNull();
    expect((screen.getByText('Import') as HTMLButtonElement).disabled).toBe(false);
  });
});

const gridOf = (over: Partial<KNECGridData> = {}): KNECGridData => ({
  grade_options: [{ level: 7, name: 'Grade 7' }], selected_grade: 7, grade_name: 'Grade 7', term: 2, year: 2025,
  subjects: [{ id: 3, name: 'Mathematics', code: 'MAT' }], selected_subject_id: 0,
  grid: [
    { student_id: 11, name: 'Amina', admission_no: 'A1', assessment_no: '', score: '64', has_score: true, achievement: 'ME' },
    { student_id: 12, name: 'Baraka', admission_no: 'A2', assessment_no: '9', score: '', has_score: false, achievement: '' },
  ],
  bands: [], center_code: '', missing_center_code: true, students_total: 2, missing_assess: ['Amina (A1)'], subject_count: 1,
  scores_recorded: 1, scores_expected: 2, status: 'incomplete', message: '', ...over,
});

describe('KNEC-CBA', () => {
  it('follows the grade the server settled on, saves only scores in range and names the export', async () => {
    const bridge = await renderScreen(KnecCbaScreen, [perm('academic', true, true)], {
      ListSubjects: () => [{ id: 3, name: 'Mathematics', code: 'MAT', department: '', is_optional: false }],
      GetKNECGridData: () => gridOf(),
      BulkSaveKNECScores: () => ({ saved: 1 }),
      ExportKNECCSV: () => ({ csv: 'x', filename: '' }),
    });
    const thisYear = new Date().getFullYear();
    expect(bridge.callsOf('GetKNECGridData')[0]).toEqual([4, 1, thisYear, 0]);
    expect(bridge.callsOf('GetKNECGridData').at(-1)).toEqual([7, 2, 2025, 0]);
    expect(screen.getByText('Not set')).toBeTruthy();
    expect(screen.getByText('1 missing')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Learning Area', { selector: 'select' }), { target: { value: '3' } });
    await settle();
    fireEvent.change(screen.getByLabelText('SBA score of Amina'), { target: { value: '105' } });
    fireEvent.change(screen.getByLabelText('SBA score of Baraka'), { target: { value: '70' } });
    expect(within(screen.getByLabelText('SBA score of Amina').closest('tr')!).getByText('—')).toBeTruthy();
    await click(screen.getByText('Save SBA Scores', { exact: false }));
    expect(bridge.callsOf('BulkSaveKNECScores')[0][0]).toEqual({ grade: 7, subject_id: 3, term: 2, year: 2025, scores: { 12: 70 } });
    expect(screen.getByText('Saved 1 score(s).')).toBeTruthy();
    await click(screen.getByText('Export CSV', { exact: false }));
    expect(downloads.at(-1)!.download).toBe('knec_cba_g7_t2_2025.csv');
  });

  it('shows only the set-up card when no assessed grade exists', async () => {
    await renderScreen(KnecCbaScreen, [perm('academic', true, true)], {
      ListSubjects: () => [],
      GetKNECGridData: () => gridOf({ grade_options: [], selected_grade: 0, grade_name: '', grid: [] }),
    });
    expect(screen.getByText('No KNEC SBA grades found')).toBeTruthy();
    expect(screen.queryByLabelText('Upload readiness')).toBeNull();
  });
});

describe('KEMIS', () => {
  it('loads without a grade, then with the chosen one, and reports an empty export', async () => {
    const bridge = await renderScreen(KemisScreen, [perm('reports', true, true)], {
      GetKEMISLearners: (grade) => ({ grade_options: [{ level: 7, name: 'Grade 7' }], selected_grade: grade, total: 0, with_upi: 0, missing_upi: 0, rows: [] }),
      ExportKEMISCSV: () => ({ csv: '', filename: '' }),
    });
    expect(screen.getByText('No active learners.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Grade'), { target: { value: '7' } });
    await settle();
    expect(bridge.callsOf('GetKEMISLearners')).toEqual([[0], [7]]);
    expect(screen.getByText('No active learners in this grade.')).toBeTruthy();
    await click(screen.getByText('Export CSV', { exact: false }));
    expect(screen.getByRole('alert').textContent).toBe('No data to export.');
  });
});

describe('Regulatory Integrations', () => {
  const handlers = {
    GetKNECCBASummary: () => ({ module: 'knec_cba', status: 'ready', message: '', last_synced: '', record_count: 0 }),
    GetTPADSummary: () => ({ module: 'tpad', status: 'ready', message: '', last_synced: '', record_count: 1 }),
    GetKEMISSummary: () => ({ module: 'kemis', status: 'incomplete', message: '3 without UPI', last_synced: '', record_count: 1 }),
    GetKNECGridData: () => gridOf(),
    BulkSaveKNECScores: () => ({ saved: 1 }),
    ListTeachers: () => [],
    ListTPADAppraisals: () => ({ appraisals: [] }),
    ListKEMISUploads: () => ({ uploads: [{ id: 4, type: 'export', grade: 0, record_count: 9, file_name: '', status: 'completed', created_by: 1 }] }),
  };

  it('sends a typed 150 unchanged from the KNEC tab', async () => {
    const bridge = await renderScreen(RegulatoryScreen, [perm('academic', true, true), perm('reports', true, true)], handlers);
    expect(bridge.callsOf('GetKNECGridData')[0]).toEqual([0, 0, 0, 0]);
    fireEvent.change(screen.getByLabelText('Learning Area', { selector: 'select' }), { target: { value: '3' } });
    await settle();
    fireEvent.change(screen.getByLabelText('SBA score of Baraka'), { target: { value: '150' } });
    await click(screen.getByText('Save SBA Scores'));
    expect(bridge.callsOf('BulkSaveKNECScores')[0][0]).toEqual({ grade: 7, subject_id: 3, term: 2, year: 2025, scores: { 11: 64, 12: 150 } });
  });

  it('gates each tab by its module and reloads on every switch', async () => {
    const bridge = await renderScreen(RegulatoryScreen, [perm('academic', true, true), perm('reports', true, false)], handlers);
    await click(screen.getByRole('tab', { name: 'TPAD' }));
    expect(screen.getByText('+ New Appraisal')).toBeTruthy();
    await click(screen.getByRole('tab', { name: 'KEMIS' }));
    expect(screen.queryByText('+ New Upload')).toBeNull();
    expect(screen.getByText('All')).toBeTruthy();
    expect(screen.queryByText('Delete')).toBeNull();
    await click(screen.getByRole('tab', { name: 'TPAD' }));
    await click(screen.getByRole('tab', { name: 'KEMIS' }));
    expect(bridge.callsOf('GetKEMISSummary')).toHaveLength(2);
    expect(bridge.callsOf('ListKEMISUploads')).toHaveLength(2);
    expect(bridge.callsOf('GetTPADSummary')).toHaveLength(2);
  });
});

describe('Gov / KICD Notices', () => {
  it('shows a body without its active content and links only web addresses', async () => {
    (window as unknown as { hacked?: boolean }).hacked = false;
    const notice = (id: number, source_url: string) => ({
      id, school_id: 1, title: `Notice ${id}`, slug: '', summary: 'S', category: 'knec', source: 'KNEC', source_url, pinned: id === 1,
      published_at: '2026-03-05T08:00:00Z',
      body: '<p><strong>Bold</strong></p><script>window.hacked = true</script><img src="x" onerror="window.hacked = true">',
    });
    await renderScreen(GovNoticesScreen, [perm('academic', true, true)], {
      ListNotices: () => [notice(1, 'https://www.knec.ac.ke'), notice(2, 'javascript:alert(1)')],
    });
    await click(screen.getByText('Notice 1'));
    const body = document.querySelector('.notice-html') as HTMLElement;
    expect(body.querySelector('strong')?.textContent).toBe('Bold');
    expect(body.innerHTML).not.toContain('script');
    expect(body.innerHTML).not.toContain('onerror');
    expect(screen.getByText('View Original ↗')).toBeTruthy();
    await click(screen.getByText('Notice 2'));
    expect(screen.queryByText('View Original ↗')).toBeNull();
    expect((window as unknown as { hacked?: boolean }).hacked).toBe(false);
  });
});

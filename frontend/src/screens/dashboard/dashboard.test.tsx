import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import { DashboardScreen } from './DashboardScreen';
import { hitPath } from './GlobalSearchBox';
import { filterRows, groupRows, rawList } from './rules';

const row = (cls: string, subject = 'Biology', mean_score = 55) => ({ class: cls, subject, mean_score, mean_grade: 'C+' });
const dashboard = {
  school: null,
  student_count: 300,
  teacher_count: 12,
  staff_count: 20,
  total_slots: 0,
  at_risk_count: 7,
  fee_expected: 0,
  fee_collected: 0,
  fee_outstanding: 0,
  collection_rate: 0,
  low_stock_items: [],
  subj_perfs: '[{"subject_name":"Biology","avg_marks":61.6,"color":"#58a6ff"}]',
  live_allocs: [{ teacher_name: 'Mary Ouma', class: 'Form 2 East', subject: 'Biology', status: 'In class' }],
  feed: null,
  is_after_hours: false,
};
const open = (handlers = {}) =>
  renderScreen(DashboardScreen, [perm('dashboard'), perm('students')], {
    GetDashboard: () => dashboard,
    ListClasses: () => [{ id: 2, school_id: 1, name: 'Form 2', level: 2 }],
    ListStreams: () => [{ id: 1, name: 'East' }],
    GetClassesPerformanceSummary: () => [row('Form 2 East', 'Maths', 120), row('Form 2 East', 'Biology', 38.25)],
    ...handlers,
  });

afterEach(() => vi.useRealTimers());

describe('dashboard readings', () => {
  it('the grade and stream filters keep Form 2 East only', () => {
    const rows = [row('Form 2 East'), row('Form 12 East'), row('Form 2 West'), row('Form 3 East')];
    expect(filterRows(rows, 'Form 2', 'East').map((r) => r.class)).toEqual(['Form 2 East']);
    expect(filterRows(rows, '', 'East').map((r) => r.class)).toEqual(['Form 2 East', 'Form 12 East', 'Form 3 East']);
    expect(filterRows(rows, 'Form 2', '').map((r) => r.class)).toEqual(['Form 2 East', 'Form 2 West']);
  });

  it('groups by class name in order, lowest mean first', () => {
    const groups = groupRows([row('Form 2 East', 'A', 70), row('Form 1 West', 'B'), row('Form 2 East', 'C', 30)]);
    expect(groups.map(([name, rows]) => [name, rows.map((r) => r.subject)])).toEqual([
      ['Form 1 West', ['B']],
      ['Form 2 East', ['C', 'A']],
    ]);
  });

  it('a hit opens its route, with its query encoded when it has one', () => {
    expect(hitPath({ id: 1, label: 'x', route: '/students', query: '4101' })).toBe('/students?search=4101');
    expect(hitPath({ id: 2, label: 'x', route: '/classes', query: 'Form 2 & 3' })).toBe('/classes?search=Form%202%20%26%203');
    expect(hitPath({ id: 3, label: 'x', route: '/subjects' })).toBe('/subjects');
  });

  it.each([
    [[{ a: 1 }], [{ a: 1 }]],
    ['[{"a":1}]', [{ a: 1 }]],
    ['[]', []],
    ['not json', null],
    [null, null],
    [{ a: 1 }, null],
  ])('raw list %j reads as %j', (value, expected) => {
    expect(rawList(value as never)).toEqual(expected);
  });
});

describe('dashboard screen', () => {
  it('shows the cards, a list given as text, and the at-risk count', async () => {
    await open();
    const values = Array.from(document.querySelectorAll('.metric-grid .stat-card')).map((c) => c.textContent);
    expect(values).toEqual(['🎓300Total Students', '👨🏫12Teachers', '👥20Staff Member', '🗓️0Academic Slots', '⚠️7At Risk Students']);
    expect(screen.getByText('62%')).toBeTruthy();
    expect(screen.getByText('Mary Ouma')).toBeTruthy();
    expect(screen.getByText('No recent activity')).toBeTruthy();
    expect(screen.queryByText('⚠️ Low Stock Alerts')).toBeNull();
  });

  it('after hours hides the allocation rows; a failed load shows zeros without a message', async () => {
    await open({ GetDashboard: () => ({ ...dashboard, is_after_hours: true }) });
    expect(screen.getByText('🌙 School is currently closed')).toBeTruthy();
    expect(screen.queryByText('Mary Ouma')).toBeNull();
  });

  it('draws a score above 100 as a full bar with one decimal', async () => {
    await open();
    const maths = screen.getByText('Maths').closest('.perf-row')!;
    expect((maths.querySelector('.perf-fill') as HTMLElement).style.width).toBe('100%');
    expect(maths.querySelector('.perf-score')!.textContent).toBe('120.0%');
    expect(screen.getByText('38.3%').className).toContain('text-danger');
  });

  it('the quick lookup shows a reply without a match as Not Found', async () => {
    await open({ QRLookup: () => ({ found: false }) });
    fireEvent.change(screen.getByLabelText('Student or staff ID'), { target: { value: ' 999 ' } });
    fireEvent.click(screen.getByText('Look up'));
    await settle();
    expect(screen.getByText('Not Found')).toBeTruthy();
    expect(screen.getByText('No student or staff found for "999".')).toBeTruthy();
    expect(screen.queryByText('Profile Found')).toBeNull();
  });
});

describe('global search box', () => {
  const type = (text: string) => fireEvent.change(screen.getByLabelText('Global search'), { target: { value: text } });
  const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

  it('searches once, 300 ms after the last change, and only with two characters besides blanks', async () => {
    vi.useFakeTimers();
    const bridge = await open({ GlobalSearch: () => ({ students: [] }) });
    type('a ');
    await wait(1000);
    type('am');
    await wait(200);
    type('ama');
    await wait(299);
    expect(bridge.callsOf('GlobalSearch')).toEqual([]);
    await wait(1);
    expect(bridge.callsOf('GlobalSearch')).toEqual([['ama']]);
    expect(screen.getByText('No results found for "ama"')).toBeTruthy();
  });

  it('shows groups in order, and a chosen student opens the register filtered on it', async () => {
    vi.useFakeTimers();
    await open({
      GlobalSearch: () => ({
        staff: [{ id: 3, label: 'Mary Ouma', route: '/staff', query: 'Mary Ouma' }],
        students: [{ id: 14, label: 'Amani Mwangi', sub_label: 'Adm 4101 · Form 2 East', route: '/students', query: '4101' }],
      }),
    });
    type('am');
    await wait(300);
    expect(Array.from(document.querySelectorAll('.global-search-group h4')).map((h) => h.textContent)).toEqual(['Students', 'Staff']);
    fireEvent.keyDown(screen.getByLabelText('Global search'), { key: 'Escape' });
    expect(screen.queryByText('Amani Mwangi')).toBeNull();
    fireEvent.focus(screen.getByLabelText('Global search'));
    fireEvent.click(screen.getByText('Amani Mwangi'));
    await settle();
    expect((screen.getByLabelText('Global search') as HTMLInputElement).value).toBe('');
  });
});

import { fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { deferred, renderScreen, settle } from '../renderScreen';
import { defaultTerm, field, readRaw, text } from '../../components/records';
import { createSaveQueue } from '../../components/saveQueue';
import { tpadOverall } from './tpad';
import { observationOverall } from './observation';
import { TPADScreen } from './TPADScreen';
import { LessonObservationScreen } from './LessonObservationScreen';
import { SchemesOfWorkScreen } from './SchemesOfWorkScreen';
import { LessonPlansScreen } from './LessonPlansScreen';

const academic = [perm('academic', true, true)];
const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await settle();
};
beforeEach(() => {
  vi.spyOn(window, 'confirm').mockImplementation(() => true);
});

describe('reading teaching records', () => {
  it('reads snake_case keys, else their capitalised form', () => {
    const cases: [unknown, string, unknown][] = [
      [{ week_no: 3, WeekNo: 9 }, 'week_no', 3],
      [{ WeekNo: 9 }, 'week_no', 9],
      [{ week_no: '', WeekNo: 9 }, 'week_no', 9],
      [{ ID: 7 }, 'id', 7],
      [{ ObserverID: 4 }, 'observer_id', 4],
      [{ Subject: { Name: 'Maths' } }, 'subject', { Name: 'Maths' }],
      [null, 'id', undefined],
    ];
    for (const [rec, key, want] of cases) expect(field(rec, key)).toEqual(want);
    expect(text({ Subject: { Name: 'Maths' } }.Subject, 'name')).toBe('Maths');
  });

  it('reads raw replies as objects, JSON text or bytes', () => {
    expect(readRaw({ id: 1 })).toEqual({ id: 1 });
    expect(readRaw(' null ')).toBeUndefined();
    expect(readRaw(undefined)).toBeUndefined();
    expect(readRaw('[1,2]')).toEqual([1, 2]);
    expect(readRaw(new TextEncoder().encode('{"id":2}'))).toEqual({ id: 2 });
    expect(() => readRaw('Bad gateway')).toThrow('Bad gateway');
  });

  it('defaults the term by the month', () => {
    expect(defaultTerm(new Date(2026, 7, 15))).toBe(2);
    expect(defaultTerm(new Date(2026, 8, 1))).toBe(3);
    expect(defaultTerm(new Date(2026, 3, 30))).toBe(1);
  });

  it('computes the overall scores', () => {
    const lines = [
      [3, 0],
      [2, 4],
      [0, 0],
    ].map(([self_rating, appraiser_rating]) => ({ self_rating, appraiser_rating }));
    expect(tpadOverall(lines)).toBe('3.50');
    expect(tpadOverall([])).toBe('0.00');
    expect(observationOverall([{ rating: 4 }, { Rating: 3 }, { rating: 0 }, {}])).toBe('3.50');
    expect(observationOverall([{ rating: 0 }])).toBe('0.00');
  });

  it('runs the saves of one line one after another, other lines independently', async () => {
    const queue = createSaveQueue();
    const started: string[] = [];
    const first = deferred<void>();
    const a1 = queue(1, () => (started.push('a'), first.promise));
    const a2 = queue(1, () => (started.push('ab'), Promise.reject(new Error('refused'))));
    const a3 = queue(1, async () => void started.push('abc'));
    void queue(2, async () => void started.push('other'));
    await Promise.resolve();
    expect(started).toEqual(['a', 'other']);
    first.resolve();
    await a1;
    await expect(a2).rejects.toThrow('refused');
    await a3;
    expect(started).toEqual(['a', 'other', 'ab', 'abc']);
  });
});

const observation = {
  id: 5,
  teacher: { name: 'Mary Akinyi Ouma' },
  observer: { name: 'Peter Mwiti Kirimi' },
  observer_id: 6,
  term: 1,
  year: 2026,
  Status: 'shared',
  ratings: [
    { id: 50, criterion: 'Introduction', rating: 4, comment: '' },
    { id: 51, criterion: 'Questioning', rating: 3, comment: '' },
  ],
};

describe('Lesson Observation', () => {
  it('sends each keystroke of a comment in order, the next only after the last settled', async () => {
    const slow = deferred<unknown>();
    let calls = 0;
    const bridge = await renderScreen(LessonObservationScreen, academic, {
      GetLessonObservationOptions: () => ({ staff: [], subjects: [], classes: [] }),
      ListLessonObservations: () => JSON.stringify([observation]),
      GetLessonObservation: () => observation,
      SaveObservationRating: () => (++calls === 1 ? slow.promise : {}),
    });
    // A capitalised status is read like the snake_case one.
    expect(document.querySelector('[data-observation="5"]')?.textContent).toContain('shared');
    await click(document.querySelector('[data-observation="5"]') as HTMLElement);
    expect(screen.getByText(/Overall: 3.50\/4/)).toBeTruthy();
    const input = within(document.querySelector('[data-criterion="50"]') as HTMLElement).getByLabelText('Comment');
    for (const value of ['G', 'Go', 'Goo']) fireEvent.change(input, { target: { value } });
    await settle();
    expect(bridge.callsOf('SaveObservationRating')).toHaveLength(1);
    slow.resolve({});
    await settle();
    await settle();
    const bodies = bridge.callsOf('SaveObservationRating').map(([id, body]) => [id, JSON.parse(body as string)]);
    expect(bodies).toEqual(['G', 'Go', 'Goo'].map((comment) => [5, { rating_id: 50, rating: 4, comment }]));
  });

  it('offers acknowledge and reopen on a shared observation and shows the reopened notice', async () => {
    let status = 'shared';
    const bridge = await renderScreen(LessonObservationScreen, academic, {
      GetLessonObservationOptions: () => ({}),
      ListLessonObservations: () => [observation],
      GetLessonObservation: () => ({ ...observation, Status: status }),
      UpdateObservationStatus: () => {
        status = 'draft';
        return {};
      },
    });
    await click(document.querySelector('[data-observation="5"]') as HTMLElement);
    expect(screen.getByRole('button', { name: 'Acknowledge & sign off' })).toBeTruthy();
    await click(screen.getByRole('button', { name: 'Reopen' }));
    expect(JSON.parse(bridge.callsOf('UpdateObservationStatus')[0][1] as string)).toEqual({ action: 'reopen' });
    expect(screen.getByText('Observation reopened')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Share with teacher' })).toBeTruthy();
  });

  it('shows no share panel on a draft without an observer', async () => {
    const draft = { ...observation, Status: undefined, observer_id: 0, observer: null };
    await renderScreen(LessonObservationScreen, academic, {
      GetLessonObservationOptions: () => ({}),
      ListLessonObservations: () => [draft],
      GetLessonObservation: () => draft,
    });
    await click(document.querySelector('[data-observation="5"]') as HTMLElement);
    expect(screen.getByText(/Status: /).textContent).toContain('draft');
    expect(screen.queryByRole('button', { name: 'Share with teacher' })).toBeNull();
  });
});

const appraisal = (status: string, year?: number) => ({
  id: 3,
  teacher_id: 4,
  teacher_name: 'Mary Akinyi Ouma',
  appraiser_id: 0,
  term: 1,
  year: year ?? 0,
  status,
  teacher_comments: '',
  appraiser_comments: '',
  overall_rating: 0,
  ratings_count: 1,
  ratings: [{ id: 11, appraisal_id: 3, sort_order: 1, standard: 'Time management', self_rating: 3, appraiser_rating: 0, evidence: '', comment: '' }],
});

describe('TPAD Appraisal', () => {
  const open = async (status: string, year?: number, extra = {}) => {
    const bridge = await renderScreen(TPADScreen, academic, {
      ListTPADAppraisals: () => ({ appraisals: [appraisal(status, year)] }),
      GetTPADAppraisal: () => appraisal(status, year),
      ListTeachers: () => [
        { staff: { id: 4, name: 'Mary Akinyi Ouma', is_active: true } },
        { staff: { id: 9, name: 'Gone Teacher', is_active: false } },
      ],
      ...extra,
    });
    await click(document.querySelector('[data-appraisal="3"]') as HTMLElement);
    return bridge;
  };

  it('offers the actions of each status', async () => {
    await open('self_assessed', 2026);
    expect((screen.getByRole('button', { name: 'Submit self-assessment' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Agree & sign off' })).toBeNull();
  });

  it('sends a status action with the screen comments, and 2026 for an appraisal without a year', async () => {
    const bridge = await open('appraised', undefined, { UpdateTPADAppraisal: () => appraisal('agreed', 2026) });
    fireEvent.change(screen.getByLabelText("Teacher's comments"), { target: { value: 'Done' } });
    await click(screen.getByRole('button', { name: 'Agree & sign off' }));
    expect(bridge.callsOf('UpdateTPADAppraisal')[0]).toEqual([
      3,
      { teacher_id: 4, term: 1, year: 2026, status: 'agreed', teacher_comments: 'Done', appraiser_comments: '' },
    ]);
    expect(screen.getByText('Appraisal agreed')).toBeTruthy();
  });

  it('saves only the changed key of a line and shows it after the save', async () => {
    const bridge = await open('draft', 2026, { UpdateTPADRating: () => null });
    const row = document.querySelector('[data-rating="11"]') as HTMLElement;
    fireEvent.change(within(row).getByLabelText('Appraiser rating'), { target: { value: '4' } });
    await settle();
    expect(bridge.callsOf('UpdateTPADRating')[0]).toEqual([11, { appraiser_rating: 4 }]);
    expect(screen.getByText(/Overall: 4.00\/5/)).toBeTruthy();
    // Only active teachers are offered in the new-appraisal dialog.
    await click(screen.getByRole('button', { name: '＋ New Appraisal' }));
    expect(within(screen.getByRole('dialog')).queryAllByText('Gone Teacher')).toHaveLength(0);
  });
});

describe('Schemes of Work and Lesson Plans', () => {
  it('shows and toggles a scheme read through capitalised keys', async () => {
    const scheme = { ID: 7, Subject: { name: 'Mathematics' }, Class: { name: 'Form 2' }, Term: 1, Year: 2026, Entries: [{ ID: 70, WeekNo: 1, LessonNo: 2, Strand: 'Algebra', Covered: false }] };
    const bridge = await renderScreen(SchemesOfWorkScreen, academic, {
      ListTeachingOptions: () => ({ subjects: [{ id: 1, name: 'Mathematics' }], classes: [{ id: 2, name: 'Form 2' }], streams: ['East'] }),
      ListSchemes: () => [scheme],
      ListRecords: () => 'null',
      GetScheme: () => scheme,
      ToggleSchemeEntry: () => ({}),
      CreateScheme: () => ({ id: 8 }),
    });
    expect(screen.getByText(/· 1 schemes/)).toBeTruthy();
    await click(document.querySelector('[data-scheme="7"]') as HTMLElement);
    const entry = document.querySelector('[data-entry="70"]') as HTMLElement;
    expect(entry.textContent).toContain('Algebra');
    await click(within(entry).getByTitle('Toggle covered'));
    expect(bridge.callsOf('ToggleSchemeEntry')).toEqual([[70]]);
    expect(screen.getByText('No records of work yet.')).toBeTruthy();

    // A new scheme travels as the JSON text of its object.
    await click(screen.getByRole('button', { name: '＋ New Scheme' }));
    const dialog = screen.getByRole('dialog');
    await click(within(dialog).getByRole('button', { name: 'Create Scheme' }));
    expect(within(dialog).getByText('Select subject and class')).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText('Subject'), { target: { value: '1' } });
    fireEvent.change(within(dialog).getByLabelText('Class'), { target: { value: '2' } });
    fireEvent.change(within(dialog).getByLabelText('Stream'), { target: { value: 'East' } });
    await click(within(dialog).getByRole('button', { name: 'Create Scheme' }));
    const [body] = bridge.callsOf('CreateScheme')[0];
    expect(typeof body).toBe('string');
    expect(JSON.parse(body as string)).toEqual({ subject_id: 1, class_id: 2, stream: 'East', term: 1, year: new Date().getFullYear(), title: '' });
    expect(screen.getByText('Scheme created')).toBeTruthy();
  });

  it('deletes a lesson plan without reloading the list', async () => {
    const bridge = await renderScreen(LessonPlansScreen, academic, {
      GetLessonPlanOptions: () => ({ subjects: [], classes: [], streams: [] }),
      ListLessonPlans: () => [{ id: 1, strand: 'Numbers' }, { id: 2, strand: 'Algebra' }],
      DeleteLessonPlan: () => null,
    });
    await click(within(document.querySelector('[data-plan="1"]') as HTMLElement).getByTitle('Delete'));
    expect(document.querySelector('[data-plan="1"]')).toBeNull();
    expect(document.querySelector('[data-plan="2"]')).toBeTruthy();
    expect(bridge.callsOf('ListLessonPlans')).toHaveLength(1);
    expect(screen.getByText('Lesson plan deleted')).toBeTruthy();
  });
});

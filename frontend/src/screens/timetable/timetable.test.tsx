import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ServerEventBatch } from '../../bridge';
import { perm } from '../../test/fakeBridge';
import { deferred, renderScreen, settle } from '../renderScreen';
import { classStreamSlots, dayColumns, dayKey, schoolKeyHeading, type TimetableData } from './grid';
import { TimetableScreen } from './TimetableScreen';

describe('reading slots', () => {
  it.each([
    ['MONDAY', 'Mon'],
    ['monday', 'Mon'],
    ['Mon', 'Mon'],
    ['wednesday', 'Wed'],
    ['FRI', 'Fri'],
  ])('day %s lands on %s', (day, key) => expect(dayKey(day)).toBe(key));

  it('matches the form as number or text and the stream by name or id', () => {
    const tt: TimetableData = {
      streams: [{ id: 7, name: 'East' }],
      subjects: [],
      slots: [
        { id: 1, form: 2, stream: 'east' },
        { id: 2, form: '2', stream: 7 },
        { id: 3, form: 2, stream: '7' },
        { id: 4, form: '02', stream: 'East' },
        { id: 5, form: 3, stream: 'East' },
        { id: 6, form: 2, stream: 'West' },
      ],
    };
    expect(classStreamSlots(tt, 2, 'East').map((s) => s.id)).toEqual([1, 2, 3]);
  });

  it('heads school keys at the first "-" only', () => {
    expect(schoolKeyHeading('2-East')).toBe('Form 2 — Stream East');
    expect(schoolKeyHeading('2-North-B')).toBe('Form 2 — Stream North-B');
  });

  it('lays out eight lessons without settings, and the breaks where the settings put them', () => {
    expect(dayColumns(null)).toHaveLength(8);
    const cols = dayColumns({ lessons_per_day: 4, short_break1_after_slot: 1, short_break2_after_slot: 0, lunch_after_slot: 3 });
    expect(cols.map((c) => ('lesson' in c ? `P${c.lesson}` : c.breakCaption))).toEqual(['P1', 'Break', 'P2', 'P3', 'Lunch', 'P4']);
  });
});

// The event road: each WaitServerEvents call waits until the test answers it.
function eventRoad() {
  const waiting: ((batch: ServerEventBatch) => void)[] = [];
  let last = 0;
  return {
    handler: () => {
      const d = deferred<ServerEventBatch>();
      waiting.push(d.resolve);
      return d.promise;
    },
    async send(state: string, ...statuses: string[]) {
      const events = statuses.map((status) => ({ seq: ++last, type: 'timetable_status', data: { status } }));
      waiting.shift()?.({ state, events, last });
      await settle();
    },
  };
}

const timetable = {
  streams: [
    { id: 1, name: 'East' },
    { id: 2, name: 'West' },
  ],
  subjects: [{ id: 5, name: 'Chemistry' }],
  slots: [
    { id: 1, day: 'Monday', period: 1, form: 2, stream: 'East', subject: { name: 'Mathematics' } },
    { id: 2, day: 'TUESDAY', period: 2, form: '2', stream: 1, subject_id: 5 },
    { id: 3, day: 'Monday', period: 9, form: 2, stream: 'East', subject: { name: 'Late Lesson' } },
    { id: 4, day: 'Monday', period: 1, form: 3, stream: 'East', subject: { name: 'Form Three Only' } },
  ],
};

async function open(extra: Record<string, (...a: unknown[]) => unknown> = {}) {
  const road = eventRoad();
  const bridge = await renderScreen(TimetableScreen, [perm('timetable')], {
    GetTimetable: () => timetable,
    GetTimetableConfig: () => ({ periods_per_day: 8, days_per_week: 5, start_time: '08:00', end_time: '16:00' }),
    GetTimetableStatus: () => ({ status: 'idle' }),
    ListClasses: () => [
      { id: 2, school_id: 1, name: 'Form 2', level: 2 },
      { id: 3, school_id: 1, name: 'Form 3', level: 3 },
    ],
    ListStreams: () => [],
    ListTeachers: () => [],
    WaitServerEvents: road.handler,
    ...extra,
  });
  return { bridge, road };
}

afterEach(() => vi.restoreAllMocks());

describe('Timetable screen', { timeout: 20_000 }, () => {
  it("shows the first class's stream with eight lessons, and the service's stream state", async () => {
    const { road } = await open();
    await settle();
    const grid = screen.getByRole('table');
    const monday = within(grid).getByText('Mon').closest('tr') as HTMLElement;
    expect(within(monday).getByText('Mathematics')).toBeTruthy();
    expect(within(grid).getByText('Chemistry')).toBeTruthy();
    expect(within(grid).queryByText('Late Lesson')).toBeNull();
    expect(within(grid).queryByText('Form Three Only')).toBeNull();
    expect(within(grid).getAllByRole('columnheader')).toHaveLength(9);
    expect(screen.getByText('WS: connecting')).toBeTruthy();
    await road.send('connected');
    expect(screen.getByText('WS: connected')).toBeTruthy();
  });

  it('reloads after a generation it saw start, and not on a lone "completed"', async () => {
    const { bridge, road } = await open();
    await settle();
    const loads = () => bridge.callsOf('GetTimetable').length;
    expect(loads()).toBe(1);
    await road.send('connected', 'completed');
    expect(loads()).toBe(1);
    await road.send('connected', 'generating');
    await road.send('connected', 'completed');
    expect(loads()).toBe(2);
    await road.send('connected', 'generating', 'failed');
    expect(loads()).toBe(3);
  });

  it('prints the chosen class and stream through the service', async () => {
    const { bridge } = await open({ DownloadPDF: () => '/tmp/timetable.pdf' });
    await settle();
    fireEvent.click(screen.getByText('🖨️ Print'));
    await settle();
    expect(bridge.callsOf('DownloadPDF')[0]).toEqual(['/edu/api/v1/timetable/print?form=2&stream=East', null, 'timetable-form-2-East.pdf']);
  });

  it('closes the stream when left', async () => {
    const { bridge } = await open();
    await settle();
    screen.getByText('WS: connecting');
    const { cleanup } = await import('@testing-library/react');
    cleanup();
    await settle();
    expect(bridge.callsOf('CloseServerEvents')).toHaveLength(1);
  });
});

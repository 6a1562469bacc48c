import { fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { fail, renderScreen, settle } from '../renderScreen';
import type { Meeting } from '../../bridge';
import { localDate } from '../../components/dates';
import { MeetingsScreen } from './MeetingsScreen';

const meeting = (id: number, status: string): Meeting => ({
  id, title: `Meeting ${id}`, meeting_type: 'department', date: '2026-03-04', start_time: '08:00', end_time: '', venue: '', chair: '',
  agenda: '1. A\n2. B', minutes: 'Agreed', action_points: 'Do it', attendees: '', status, recorded_by: 0,
});
const list = () => ({ meetings: [meeting(1, 'scheduled'), meeting(2, 'held'), meeting(3, 'cancelled')] });
const card = (id: number) => document.querySelector(`[data-meeting="${id}"]`) as HTMLElement;
const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await settle();
};
beforeEach(() => {
  vi.spyOn(window, 'alert').mockImplementation(() => {});
  vi.spyOn(window, 'confirm').mockImplementation(() => true);
});

describe('Meetings & Minutes', () => {
  it('lists with no filters, then with the chosen ones; actions follow the status', async () => {
    const bridge = await renderScreen(MeetingsScreen, [perm('meetings', true, true)], { ListMeetings: list });
    expect(bridge.callsOf('ListMeetings')).toEqual([['', '']]);
    fireEvent.change(screen.getByLabelText('Meeting status'), { target: { value: 'held' } });
    await settle();
    expect(bridge.callsOf('ListMeetings')[1]).toEqual(['', 'held']);
    expect(within(card(1)).queryByText('📝 Record Minutes')).toBeTruthy();
    expect(within(card(1)).queryByText('Cancel')).toBeTruthy();
    expect(within(card(2)).queryByText('📝 Record Minutes')).toBeNull();
    expect(within(card(2)).getByText('MINUTES')).toBeTruthy();
    expect(within(card(3)).queryByText('📝 Record Minutes')).toBeTruthy();
    expect(within(card(3)).queryByText('Cancel')).toBeNull();
    expect(within(card(1)).getByText('Dept')).toBeTruthy();
  });

  it('schedules with today on the local calendar and shows a refusal in the dialog', async () => {
    const bridge = await renderScreen(MeetingsScreen, [perm('meetings', true, true)], {
      ListMeetings: list,
      CreateMeeting: fail('[invalid_field] Some fields are missing or have the wrong type (title: is required)'),
    });
    await click(screen.getByRole('button', { name: '+ Schedule Meeting' }));
    await click(screen.getByRole('button', { name: 'Schedule' }));
    expect(bridge.callsOf('CreateMeeting')[0][0]).toMatchObject({ title: '', meeting_type: 'staff', date: localDate() });
    expect(within(screen.getByRole('dialog')).getByText(/title: is required/)).toBeTruthy();
  });

  it('shows no actions without create', async () => {
    await renderScreen(MeetingsScreen, [perm('meetings', true, false)], { ListMeetings: list });
    expect(screen.queryByText('+ Schedule Meeting')).toBeNull();
    expect(screen.queryByText('Cancel')).toBeNull();
  });

  it('shows a load refusal in a dismissible error line', async () => {
    await renderScreen(MeetingsScreen, [perm('rbac')], { ListMeetings: fail('permission denied: meetings/view') });
    expect(screen.getByRole('alert').textContent).toContain('permission denied: meetings/view');
    await click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

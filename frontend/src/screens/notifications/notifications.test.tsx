import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { fail, renderScreen, settle } from '../renderScreen';
import type { Notification } from '../../bridge';
import { NotificationsScreen } from './NotificationsScreen';

const note = (id: number, is_read: boolean, type = 'info'): Notification => ({
  id, school_id: 1, user_id: 0, title: `Note ${id}`, message: 'm', type, is_read, link: '', created_at: '2026-03-02T08:00:00Z',
});
const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await settle();
};
let alerts: string[];
let answer: boolean;
beforeEach(() => {
  alerts = [];
  answer = true;
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
  vi.spyOn(window, 'confirm').mockImplementation(() => answer);
});

describe('Notifications', () => {
  it('counts unread in the title and offers the header actions that apply', async () => {
    await renderScreen(NotificationsScreen, [perm('dashboard')], { ListNotifications: () => [note(1, false), note(2, true, 'odd'), note(3, true)] });
    expect(screen.getByText('Notifications (1)')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Mark all read' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Clear read' })).toBeTruthy();
    expect(screen.getByText('odd').getAttribute('style')).toContain('rgb(107, 114, 128)');
  });

  it('hides "Mark all read" when everything is read; cancelled confirmations send nothing', async () => {
    const bridge = await renderScreen(NotificationsScreen, [perm('dashboard')], { ListNotifications: () => [note(2, true)] });
    expect(screen.queryByRole('button', { name: 'Mark all read' })).toBeNull();
    answer = false;
    await click(screen.getByRole('button', { name: 'Clear read' }));
    await click(screen.getByRole('button', { name: 'Delete' }));
    expect(bridge.callsOf('DeleteAllNotifications')).toEqual([]);
    expect(bridge.callsOf('DeleteNotification')).toEqual([]);
  });

  it('creates a broadcast and marks one read; failures alert', async () => {
    const bridge = await renderScreen(NotificationsScreen, [perm('dashboard')], {
      ListNotifications: () => [note(1, false)],
      CreateNotification: () => note(9, false),
      MarkNotificationRead: fail(''),
    });
    await click(screen.getByRole('button', { name: '+ Create' }));
    fireEvent.change(screen.getByLabelText('Title *'), { target: { value: 'Half term' } });
    fireEvent.change(screen.getByLabelText('Type'), { target: { value: 'warning' } });
    await click(screen.getByRole('button', { name: 'Create Notification' }));
    expect(bridge.callsOf('CreateNotification')).toEqual([[{ title: 'Half term', message: '', type: 'warning', link: '', user_id: 0 }]]);
    await click(screen.getByRole('button', { name: 'Mark read' }));
    expect(alerts).toEqual(['Failed']);
  });
});

import { useEffect, useState } from 'react';
import {
  CreateNotification, DeleteAllNotifications, DeleteNotification, ListNotifications, MarkAllNotificationsRead,
  MarkNotificationRead,
} from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import './notifications.css';

const TYPES = [
  { value: 'info', label: 'Info' },
  { value: 'warning', label: 'Warning' },
  { value: 'success', label: 'Success' },
  { value: 'expense_approval', label: 'Expense Approval' },
];
const BADGE_COLOURS: Record<string, string> = {
  info: '#6b7280',
  warning: '#d97706',
  expense_approval: '#2563eb',
  success: '#059669',
};
const EMPTY_FORM = { title: '', message: '', link: '', type: 'info' };

export function NotificationsScreen() {
  const { data, loading, error, reload } = useLoad(() => ListNotifications(), []);
  const list = data ?? [];
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState(EMPTY_FORM);
  const [creating, setCreating] = useState(false);
  useEffect(() => {
    if (error !== null) showAlert(errorMessage(error, 'Failed to load notifications'));
  }, [error]);

  const unread = list.filter((n) => !n.is_read).length;
  const anyRead = list.some((n) => n.is_read);

  // Each action: run, reload on success, "Failed" otherwise.
  const act = async (run: () => Promise<unknown>) => {
    try {
      await run();
      await reload();
    } catch {
      showAlert('Failed');
    }
  };

  const create = async (e: React.FormEvent) => {
    e.preventDefault();
    if (form.title.trim() === '') return;
    setCreating(true);
    try {
      await CreateNotification({ title: form.title, message: form.message, type: form.type, link: form.link, user_id: 0 });
      setFormOpen(false);
      setForm(EMPTY_FORM);
      await reload();
    } catch {
      showAlert('Failed to create notification');
    } finally {
      setCreating(false);
    }
  };

  return (
    <PageFrame
      title={`Notifications (${unread})`}
      actions={
        <>
          <button type="button" className="btn btn-primary" onClick={() => setFormOpen((o) => !o)}>
            {formOpen ? 'Cancel' : '+ Create'}
          </button>
          {unread > 0 && (
            <button type="button" className="btn btn-secondary" onClick={() => void act(() => MarkAllNotificationsRead())}>
              Mark all read
            </button>
          )}
          {anyRead && (
            <button
              type="button"
              className="btn btn-secondary"
              onClick={() => askConfirm('Delete all read notifications?') && void act(() => DeleteAllNotifications())}
            >
              Clear read
            </button>
          )}
        </>
      }
    >
      {formOpen && (
        <form className="card" onSubmit={(e) => void create(e)}>
          <h3>Create Notification (Broadcast)</h3>
          <label>
            Title *
            <input required value={form.title} onChange={(e) => setForm({ ...form, title: e.target.value })} />
          </label>
          <label>
            Type
            <select value={form.type} onChange={(e) => setForm({ ...form, type: e.target.value })}>
              {TYPES.map((t) => (
                <option key={t.value} value={t.value}>
                  {t.label}
                </option>
              ))}
            </select>
          </label>
          <label>
            Link (optional)
            <input value={form.link} onChange={(e) => setForm({ ...form, link: e.target.value })} />
          </label>
          <label>
            Message
            <textarea rows={2} value={form.message} onChange={(e) => setForm({ ...form, message: e.target.value })} />
          </label>
          <button type="submit" className="btn btn-primary" disabled={creating}>
            {creating ? 'Creating...' : 'Create Notification'}
          </button>
        </form>
      )}
      {loading && !data ? (
        <LoadingIndicator />
      ) : list.length === 0 ? (
        <EmptyState icon="🔔" title="No notifications" message="You're all caught up." />
      ) : (
        <ul className="notification-list">
          {list.map((n) => (
            <li key={n.id} className={`card notification${n.is_read ? '' : ' unread'}`}>
              <div className="notification-head">
                <strong>{n.title}</strong>
                <span className="badge" style={{ color: '#fff', background: BADGE_COLOURS[n.type] ?? '#6b7280' }}>
                  {n.type}
                </span>
              </div>
              <p>{n.message}</p>
              <small className="muted">{new Date(n.created_at).toLocaleString()}</small>
              <div className="row-actions">
                {!n.is_read && (
                  <button type="button" className="btn btn-secondary btn-sm" onClick={() => void act(() => MarkNotificationRead(n.id))}>
                    Mark read
                  </button>
                )}
                <button
                  type="button"
                  className="btn btn-secondary btn-sm"
                  onClick={() => askConfirm('Delete this notification?') && void act(() => DeleteNotification(n.id))}
                >
                  Delete
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </PageFrame>
  );
}

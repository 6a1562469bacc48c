import DOMPurify from 'dompurify';
import { useState } from 'react';
import { CreateNotice, ListNotices, type CreateNoticeRequest, type Notice } from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { errorMessage } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import './returns.css';

const CATEGORIES = [
  { value: 'all', label: 'All Categories' },
  { value: 'knec', label: 'KNEC' },
  { value: 'kicd', label: 'KICD' },
  { value: 'moe', label: 'MoE' },
  { value: 'tsc', label: 'TSC' },
  { value: 'general', label: 'General' },
];

/** A notice body as formatted HTML with scripts, handlers and other active content removed (allow-list). */
export function safeNoticeHtml(body: string): string {
  return DOMPurify.sanitize(body, { USE_PROFILES: { html: true }, FORBID_TAGS: ['style', 'form', 'input', 'button'] });
}

/** Only web addresses open from a notice. */
export function isWebAddress(url: string): boolean {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:';
  } catch {
    return false;
  }
}

function publishedOn(when: string | null | undefined): string {
  if (!when) return '';
  const date = new Date(when);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleDateString('en-KE', { day: 'numeric', month: 'short', year: 'numeric' });
}

const emptyForm = (): CreateNoticeRequest => ({
  title: '', summary: '', body: '', category: 'general', source: '', source_url: '', audience: 'both', status: 'draft', pinned: false,
});

export function GovNoticesScreen() {
  const [category, setCategory] = useState('all');
  const { data, loading, error, reload } = useLoad(() => ListNotices(category), [category]);
  const [hidden, setHidden] = useState<string | null>(null);
  const [open, setOpen] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);
  const [form, setForm] = useState<CreateNoticeRequest>(emptyForm);
  const [formError, setFormError] = useState('');
  const [saving, setSaving] = useState(false);
  const notices = data ?? [];

  const set = <K extends keyof CreateNoticeRequest>(key: K, value: CreateNoticeRequest[K]) => setForm((f) => ({ ...f, [key]: value }));

  const submit = async () => {
    if (!form.title.trim()) {
      setFormError('Title is required');
      return;
    }
    setSaving(true);
    setFormError('');
    try {
      await CreateNotice(form);
      setCreating(false);
      setForm(emptyForm());
      await reload();
    } catch (err) {
      setFormError(errorMessage(err, 'Failed to create notice'));
    } finally {
      setSaving(false);
    }
  };

  const badge = (n: Notice) => {
    const known = CATEGORIES.find((c) => c.value === n.category && c.value !== 'all');
    return <span className={`badge notice-cat-${known ? known.value : 'general'}`}>{n.category || 'General'}</span>;
  };

  return (
    <PageFrame title="Gov / KICD Notices" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Gov / KICD Notices' }]}>
      <div className="toolbar">
        <select aria-label="Category" value={category} onChange={(e) => setCategory(e.target.value)}>
          {CATEGORIES.map((c) => (
            <option key={c.value} value={c.value}>{c.label}</option>
          ))}
        </select>
        <button type="button" className="btn btn-secondary" disabled={loading} onClick={() => void reload()}>
          {loading ? 'Loading...' : 'Refresh'}
        </button>
        <button type="button" className="btn btn-primary" onClick={() => setCreating((c) => !c)}>
          {creating ? 'Cancel' : '+ Create Notice'}
        </button>
      </div>
      {error !== null && hidden !== error && (
        <div className="alert-box alert-danger" role="alert">
          {errorMessage(error, 'Failed to load notices')}{' '}
          <button type="button" className="btn btn-link" aria-label="Dismiss" onClick={() => setHidden(error)}>✕</button>
        </div>
      )}
      {creating && (
        <section className="card returns-section" aria-label="Create New Notice">
          <h3>Create New Notice</h3>
          {formError && <div className="alert-box alert-danger" role="alert">{formError}</div>}
          <div className="form-grid">
            <label>Title *<input value={form.title} onChange={(e) => set('title', e.target.value)} /></label>
            <label>
              Category
              <select value={form.category} onChange={(e) => set('category', e.target.value)}>
                {CATEGORIES.filter((c) => c.value !== 'all').map((c) => (
                  <option key={c.value} value={c.value}>{c.label}</option>
                ))}
              </select>
            </label>
            <label>
              Status
              <select value={form.status} onChange={(e) => set('status', e.target.value)}>
                <option value="draft">Draft</option>
                <option value="published">Published</option>
              </select>
            </label>
            <label>Summary<input value={form.summary} onChange={(e) => set('summary', e.target.value)} /></label>
          </div>
          <label>Body (HTML)<textarea rows={4} value={form.body} onChange={(e) => set('body', e.target.value)} /></label>
          <div className="form-grid">
            <label>Source<input value={form.source} onChange={(e) => set('source', e.target.value)} /></label>
            <label>Source URL<input value={form.source_url} onChange={(e) => set('source_url', e.target.value)} /></label>
            <label>
              Audience
              <select value={form.audience} onChange={(e) => set('audience', e.target.value)}>
                <option value="both">Both</option>
                <option value="public">Public</option>
                <option value="schools">Schools</option>
              </select>
            </label>
            <label className="returns-check">
              <input type="checkbox" checked={form.pinned} onChange={(e) => set('pinned', e.target.checked)} /> Pinned
            </label>
          </div>
          <div className="form-buttons">
            <button type="button" className="btn btn-primary" disabled={saving} onClick={submit}>{saving ? 'Saving...' : 'Create Notice'}</button>{' '}
            <button type="button" className="btn btn-secondary" onClick={() => setCreating(false)}>Cancel</button>
          </div>
        </section>
      )}
      {loading && !data ? (
        <LoadingIndicator />
      ) : notices.length === 0 ? (
        <EmptyState icon="📢" title="No notices" message="No notices found for the selected category." />
      ) : (
        notices.map((n) => (
          <article key={n.id} className="card notice-item" data-notice={n.id} onClick={() => setOpen((o) => (o === n.id ? null : n.id))}>
            <div className="notice-head">
              {badge(n)}
              <span className="muted">{publishedOn(n.published_at)}</span>
            </div>
            <h3>
              {n.pinned && <span title="Pinned">📌 </span>}
              {n.title}
            </h3>
            {n.source && <p className="muted">🏢 {n.source}</p>}
            <p>{n.summary}</p>
            {open === n.id && (
              <div className="notice-body">
                <div className="notice-html" dangerouslySetInnerHTML={{ __html: safeNoticeHtml(n.body) }} />
                {n.source_url && isWebAddress(n.source_url) && (
                  <a
                    href={n.source_url}
                    target="_blank"
                    rel="noopener noreferrer"
                    onClick={(e) => {
                      e.stopPropagation();
                      e.preventDefault();
                      window.open(n.source_url, '_blank', 'noopener,noreferrer');
                    }}
                  >
                    View Original ↗
                  </a>
                )}
              </div>
            )}
          </article>
        ))
      )}
    </PageFrame>
  );
}

import { useState } from 'react';
import { SetTermDates } from '../../bridge';
import { errorMessage } from '../../components/feedback';
import { dateField, termDateText, termFormError, type TermForm } from './rules';
import type { TermDate } from '../../bridge';

const thisYear = () => String(new Date().getFullYear());
// The service fills both pairs of keys; a record with only one pair still reads.
const openingOf = (t: TermDate) => t.opening_date || t.start_date;
const closingOf = (t: TermDate) => t.closing_date || t.end_date;
const blankForm = (): TermForm => ({ term: '1', year: thisYear(), opening_date: '', closing_date: '' });

interface Props {
  termDates: TermDate[];
  /** The load or reload failure shown in the card. */
  loadError: string;
  marker: { term: number; year: number } | null;
  reload: () => Promise<void>;
  notify: (text: string, ms: number) => void;
}

export function TermDatesCard({ termDates, loadError, marker, reload, notify }: Props) {
  // null: no form; 'new' or the row being edited.
  const [editing, setEditing] = useState<'new' | TermDate | null>(null);
  const [form, setForm] = useState<TermForm>(blankForm);
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const set = (patch: Partial<TermForm>) => setForm((f) => ({ ...f, ...patch }));

  const open = (row: TermDate | null) => {
    setEditing(row ?? 'new');
    setError('');
    setForm(
      row
        ? { term: String(row.term), year: String(row.year), opening_date: dateField(openingOf(row)), closing_date: dateField(closingOf(row)) }
        : blankForm(),
    );
  };
  const close = () => {
    setEditing(null);
    setForm(blankForm());
    setError('');
  };

  const save = async () => {
    const year = Number.isNaN(parseInt(form.year, 10)) ? thisYear() : form.year;
    const problem = termFormError({ ...form, year });
    if (problem) {
      setError(problem);
      return;
    }
    setSaving(true);
    setError('');
    try {
      await SetTermDates({ term: Number(form.term), year: Number(year), opening_date: form.opening_date, closing_date: form.closing_date });
      await reload();
      close();
      notify('✓ Term dates updated successfully', 5000);
    } catch (err) {
      setError(`Failed to save term dates: ${errorMessage(err, '')}`);
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="card">
      <div className="section-title-row">
        <h3>Term Dates</h3>
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => open(null)}>
          + Add New
        </button>
      </div>
      {loadError ? (
        <div className="alert-box alert-danger">{loadError}</div>
      ) : termDates.length === 0 && !editing ? (
        <p className="muted">No term dates have been configured. Click "Add New" to create one.</p>
      ) : (
        termDates.length > 0 && (
          <table className="data-table">
            <thead>
              <tr>
                <th>Term</th>
                <th>Year</th>
                <th>Opening Date</th>
                <th>Closing Date</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {termDates.map((t) => (
                <tr key={t.id || `${t.year}-${t.term}`} className={marker && marker.term === t.term && marker.year === t.year ? 'current-row' : undefined}>
                  <td>Term {t.term}</td>
                  <td>{t.year}</td>
                  <td>{termDateText(openingOf(t))}</td>
                  <td>{termDateText(closingOf(t))}</td>
                  <td>
                    <button type="button" className="link-button" onClick={() => open(t)}>
                      Edit
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )
      )}

      {editing && (
        <div
          className="inline-form"
          // Enter saves the dates here, not the settings form around the card.
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void save();
            }
          }}
        >
          <h4 className="section-heading">{editing === 'new' ? 'Add New Term Dates' : `Edit Term ${editing.term} — ${editing.year}`}</h4>
          {error && (
            <div className="alert-box alert-danger" role="alert">
              {error}
            </div>
          )}
          <div className="form-grid">
            <div>
              <label htmlFor="td-term">Term</label>
              <select id="td-term" value={form.term} onChange={(e) => set({ term: e.target.value })}>
                {['1', '2', '3'].map((t) => (
                  <option key={t} value={t}>
                    Term {t}
                  </option>
                ))}
              </select>
            </div>
            <div>
              <label htmlFor="td-year">Year</label>
              <input id="td-year" type="number" value={form.year} onChange={(e) => set({ year: e.target.value })} />
            </div>
            <div>
              <label htmlFor="td-open">Opening Date</label>
              <input id="td-open" type="date" value={form.opening_date} onChange={(e) => set({ opening_date: e.target.value })} />
            </div>
            <div>
              <label htmlFor="td-close">Closing Date</label>
              <input id="td-close" type="date" value={form.closing_date} onChange={(e) => set({ closing_date: e.target.value })} />
            </div>
          </div>
          <div className="button-row form-buttons">
            <button type="button" className="btn btn-primary btn-sm" disabled={saving} onClick={save}>
              {saving ? 'Saving...' : 'Save Dates'}
            </button>
            <button type="button" className="btn btn-secondary btn-sm" onClick={close}>
              Cancel
            </button>
          </div>
        </div>
      )}
    </section>
  );
}

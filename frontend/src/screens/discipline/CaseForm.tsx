import { useEffect, useRef, useState } from 'react';
import { CreateDisciplineCase, UpdateDisciplineCase } from '../../bridge';
import { errorMessage, showAlert } from '../../components/feedback';
import { localDate } from '../../components/dates';
import { useStudentSearch } from '../../components/StudentPicker';
import type { DisciplineCase, Student } from '../../bridge';
import { CATEGORIES, typesOf } from './vocabulary';

export interface CaseDraft {
  student_id: number;
  category: string;
  type: string;
  severity: string;
  description: string;
  incident_date: string;
  action_taken: string;
  /** Empty when not chosen. */
  term: string;
  year: string;
}

export function newDraft(): CaseDraft {
  return {
    student_id: 0,
    category: 'discipline',
    type: 'Warning',
    severity: 'low',
    description: '',
    incident_date: localDate(),
    action_taken: '',
    term: '',
    year: String(new Date().getFullYear()),
  };
}

export function draftFromCase(c: DisciplineCase): CaseDraft {
  return {
    student_id: c.student_id,
    category: c.category || 'discipline',
    type: c.type ?? '',
    severity: c.severity || 'low',
    description: c.description ?? '',
    incident_date: c.incident_date ? c.incident_date.slice(0, 10) : localDate(),
    action_taken: c.action_taken ?? '',
    term: c.term ? String(c.term) : '',
    year: String(c.year || new Date().getFullYear()),
  };
}

const whole = (text: string) => parseInt(text, 10) || 0;

/** The case record sent to the service; a merit always goes out with severity "low". */
export function caseRequest(d: CaseDraft) {
  return {
    student_id: d.student_id,
    category: d.category,
    type: d.type,
    severity: d.category === 'discipline' ? d.severity : 'low',
    description: d.description,
    incident_date: d.incident_date,
    action_taken: d.action_taken,
    term: whole(d.term),
    year: whole(d.year),
  };
}

/** What the form knows of the chosen learner. */
type Chosen = Pick<Student, 'id' | 'name' | 'admission_number'>;

const label = (s: Chosen) => `${s.name} (${s.admission_number})`;
const MAX_SUGGESTIONS = 8;

/** The edited case's learner, named by the case itself or else by the loaded students. */
function chosenOf(editing: DisciplineCase | null, students: Student[]): Chosen | null {
  if (!editing) return null;
  if (editing.student_name) return { id: editing.student_id, name: editing.student_name, admission_number: editing.admission_number ?? '' };
  return students.find((s) => s.id === editing.student_id) ?? null;
}

interface Props {
  /** The case being edited; null records a new one. */
  editing: DisciplineCase | null;
  /** Students already loaded by the screen; the search itself covers the whole register. */
  students: Student[];
  onClose: () => void;
  onSaved: () => void;
}

export function CaseForm({ editing, students, onClose, onSaved }: Props) {
  const [draft, setDraft] = useState<CaseDraft>(() => (editing ? draftFromCase(editing) : newDraft()));
  const [chosen, setChosen] = useState<Chosen | null>(() => chosenOf(editing, students));
  const [lookup, setLookup] = useState(chosen ? label(chosen) : '');
  const [listOpen, setListOpen] = useState(false);
  const search = useStudentSearch(lookup, listOpen);
  const [saving, setSaving] = useState(false);
  const picker = useRef<HTMLDivElement>(null);
  const set = (patch: Partial<CaseDraft>) => setDraft((d) => ({ ...d, ...patch }));

  useEffect(() => {
    const outside = (event: MouseEvent) => {
      if (picker.current && !picker.current.contains(event.target as Node)) setListOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, []);

  const needle = lookup.trim().toLowerCase();
  // The register's matches for the text as typed so far (a reply to older text is not shown).
  const suggestions =
    listOpen && needle && !search.loading && search.query.toLowerCase() === needle
      ? search.matches.filter((s) => s.id !== draft.student_id).slice(0, MAX_SUGGESTIONS)
      : [];

  const save = async (event: React.FormEvent) => {
    event.preventDefault();
    setSaving(true);
    try {
      const body = caseRequest(draft);
      if (editing) await UpdateDisciplineCase(editing.id, body);
      else await CreateDisciplineCase(body);
      onSaved();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to save record'));
    } finally {
      setSaving(false);
    }
  };

  const isDiscipline = draft.category === 'discipline';
  return (
    <form className="card case-form" onSubmit={save}>
      <h3>{editing ? 'Edit Case' : 'New Discipline / Merit Case'}</h3>
      <div className="student-picker" ref={picker}>
        <label htmlFor="case-student">Student *</label>
        <input
          id="case-student"
          autoComplete="off"
          required
          placeholder="Search by name or admission number..."
          value={lookup}
          onFocus={() => setListOpen(true)}
          onChange={(e) => {
            setLookup(e.target.value);
            setListOpen(true);
          }}
        />
        {suggestions.length > 0 && (
          <ul className="suggestions" role="listbox">
            {suggestions.map((s) => (
              <li
                key={s.id}
                role="option"
                aria-selected={false}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => {
                  set({ student_id: s.id });
                  setChosen(s);
                  setLookup(label(s));
                  setListOpen(false);
                }}
              >
                {label(s)}
              </li>
            ))}
          </ul>
        )}
        {draft.student_id > 0 && (
          <div className="selected-line">
            Selected: {chosen ? label(chosen) : `Student #${draft.student_id}`}{' '}
            <button
              type="button"
              className="btn btn-secondary btn-sm"
              onClick={() => {
                set({ student_id: 0 });
                setChosen(null);
                setLookup('');
              }}
            >
              Clear
            </button>
          </div>
        )}
      </div>
      <div className="form-grid three">
        <div>
          <label htmlFor="case-category">Category</label>
          <select id="case-category" value={draft.category} onChange={(e) => set({ category: e.target.value, type: '' })}>
            {CATEGORIES.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </div>
        <div>
          <label htmlFor="case-type">Type *</label>
          <select id="case-type" required value={draft.type} onChange={(e) => set({ type: e.target.value })}>
            <option value="">Select type</option>
            {typesOf(draft.category).map((t) => (
              <option key={t}>{t}</option>
            ))}
          </select>
        </div>
        {isDiscipline && (
          <div>
            <label htmlFor="case-severity">Severity</label>
            <select id="case-severity" value={draft.severity} onChange={(e) => set({ severity: e.target.value })}>
              <option value="low">Low</option>
              <option value="medium">Medium</option>
              <option value="high">High (guardian SMS alert)</option>
            </select>
          </div>
        )}
        <div>
          <label htmlFor="case-date">Date *</label>
          <input id="case-date" type="date" required value={draft.incident_date} onChange={(e) => set({ incident_date: e.target.value })} />
        </div>
        <div>
          <label htmlFor="case-term">Term</label>
          <select id="case-term" value={draft.term} onChange={(e) => set({ term: e.target.value })}>
            <option value="">Select</option>
            {[1, 2, 3].map((t) => (
              <option key={t} value={String(t)}>
                Term {t}
              </option>
            ))}
          </select>
        </div>
        <div>
          <label htmlFor="case-year">Year</label>
          <input id="case-year" type="number" min={2020} max={2040} value={draft.year} onChange={(e) => set({ year: e.target.value })} />
        </div>
      </div>
      <label htmlFor="case-description">Description *</label>
      <textarea
        id="case-description"
        rows={2}
        required
        placeholder="Describe the incident or merit in detail..."
        value={draft.description}
        onChange={(e) => set({ description: e.target.value })}
      />
      {isDiscipline && (
        <>
          <label htmlFor="case-action">Action Taken</label>
          <input id="case-action" placeholder="What action was taken?" value={draft.action_taken} onChange={(e) => set({ action_taken: e.target.value })} />
        </>
      )}
      <div className="button-row form-buttons">
        <button type="submit" className="btn btn-primary" disabled={saving}>
          {saving ? 'Saving...' : editing ? 'Update' : 'Save'}
        </button>
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Cancel
        </button>
      </div>
    </form>
  );
}

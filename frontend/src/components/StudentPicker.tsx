// Picks one learner from the whole register: the typed text searches the
// service's student list (name or admission number) after a short pause, and
// the choices are the first page of matches.
import { useEffect, useId, useState } from 'react';
import { ListStudents, type Student } from '../bridge';
import { errorMessage } from './feedback';
import { useLoad } from './useLoad';

interface StudentPickerProps {
  value: Student | null;
  onChange: (student: Student | null) => void;
  label?: string;
  placeholder?: string;
  disabled?: boolean;
}

const SEARCH_PAUSE_MS = 300;

export function studentCaption(s: Student): string {
  const place = [s.form ? `Form ${s.form}` : '', s.stream].filter(Boolean).join(' ');
  return `${s.name} (${s.admission_number})${place ? ` — ${place}` : ''}`;
}

/**
 * The register's learners matching a typed text (name or admission number), searched
 * after a short pause and only while `enabled`: the first page of matches.
 */
export function useStudentSearch(text: string, enabled: boolean) {
  const [query, setQuery] = useState('');
  useEffect(() => {
    const timer = setTimeout(() => setQuery(text.trim()), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [text]);
  const { data, loading, error } = useLoad(() => ListStudents(1, query, '', ''), [query], { enabled: enabled && query !== '' });
  const matches = query !== '' ? (data?.students ?? []) : [];
  return { query, matches, loading, error };
}

export function StudentPicker({ value, onChange, label = 'Student', placeholder = 'Type a name or admission number…', disabled }: StudentPickerProps) {
  const id = useId();
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const { query, matches, loading, error } = useStudentSearch(text, open);

  if (value) {
    return (
      <div className="student-picker">
        <label htmlFor={id}>{label}</label>
        <div className="student-picker-chosen">
          <span id={id}>{studentCaption(value)}</span>
          {!disabled && (
            <button type="button" className="btn btn-secondary btn-sm" onClick={() => onChange(null)} aria-label={`Change ${label.toLowerCase()}`}>
              Change
            </button>
          )}
        </div>
      </div>
    );
  }

  return (
    <div className="student-picker">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type="search"
        value={text}
        disabled={disabled}
        placeholder={placeholder}
        autoComplete="off"
        onChange={(e) => {
          setText(e.target.value);
          setOpen(true);
        }}
        onFocus={() => setOpen(true)}
      />
      {open && query !== '' && (
        <ul className="student-picker-matches" role="listbox" aria-label={`${label} matches`}>
          {loading && matches.length === 0 && <li className="muted">Searching…</li>}
          {error !== null && <li className="error-text">{errorMessage(error, 'Searching failed')}</li>}
          {!loading && error === null && matches.length === 0 && <li className="muted">No student matches “{query}”</li>}
          {matches.map((s) => (
            <li key={s.id} role="option" aria-selected={false}>
              <button
                type="button"
                onClick={() => {
                  onChange(s);
                  setOpen(false);
                  setText('');
                }}
              >
                {studentCaption(s)}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

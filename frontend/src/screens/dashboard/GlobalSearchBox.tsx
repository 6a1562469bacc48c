// The dashboard's search box: searches 300 ms after the last change once the
// text holds two characters besides blanks, and opens the chosen hit's screen.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { GlobalSearch, type JsonValue } from '../../bridge';
import { useLoad } from '../../components/useLoad';

export const SEARCH_PAUSE_MS = 300;

interface Hit {
  id: string | number;
  label: string;
  sub_label?: string;
  route: string;
  query?: string;
}
type SearchResult = Partial<Record<(typeof GROUPS)[number][0], Hit[]>>;

const GROUPS = [
  ['students', 'Students'],
  ['staff', 'Staff'],
  ['subjects', 'Subjects'],
  ['classes', 'Classes'],
  ['activities', 'Activities'],
] as const;

function readResult(reply: JsonValue | undefined): SearchResult | null {
  let value: unknown = reply;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as SearchResult) : null;
}

export function hitPath(hit: Hit): string {
  return hit.query ? `${hit.route}?search=${encodeURIComponent(hit.query)}` : hit.route;
}

export function GlobalSearchBox() {
  const navigate = useNavigate();
  const area = useRef<HTMLDivElement>(null);
  const [text, setText] = useState('');
  const [query, setQuery] = useState(''); // the text searched; '' while it is too short
  const [open, setOpen] = useState(false);

  useEffect(() => {
    if (text.trim().length < 2) {
      setQuery('');
      setOpen(false);
      return;
    }
    const timer = setTimeout(() => {
      setQuery(text);
      setOpen(true);
    }, SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [text]);

  const search = useLoad(() => GlobalSearch(query), [query], { enabled: query !== '' });
  const result = query !== '' && search.error === null ? readResult(search.data) : null;

  useEffect(() => {
    const closeOutside = (event: MouseEvent) => {
      if (area.current && !area.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, []);

  const choose = (hit: Hit) => {
    setOpen(false);
    setText('');
    setQuery('');
    navigate(hitPath(hit));
  };

  const groups = result ? GROUPS.map(([key, title]) => [title, result[key] ?? []] as const).filter(([, hits]) => hits.length > 0) : [];

  return (
    <div className="global-search" ref={area}>
      <div className="global-search-field">
        <span aria-hidden="true">🔍</span>
        <input
          type="search"
          aria-label="Global search"
          value={text}
          placeholder="Search students, staff, subjects, classes, activities…"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') setOpen(false);
          }}
          onFocus={() => {
            if (result && text.trim().length >= 2) setOpen(true);
          }}
        />
        {search.loading && query !== '' && <span className="muted global-search-busy">Searching…</span>}
      </div>
      {open && result && (
        <div className="global-search-results" role="listbox" aria-label="Search results">
          {groups.length === 0 ? (
            <p className="muted">No results found for "{text}"</p>
          ) : (
            groups.map(([title, hits]) => (
              <div key={title} className="global-search-group">
                <h4>{title}</h4>
                {hits.map((hit) => (
                  <button key={`${title}-${hit.id}`} type="button" role="option" aria-selected={false} className="global-search-hit" onClick={() => choose(hit)}>
                    <span>{hit.label}</span>
                    {hit.sub_label && <small className="muted">{hit.sub_label}</small>}
                  </button>
                ))}
              </div>
            ))
          )}
        </div>
      )}
    </div>
  );
}

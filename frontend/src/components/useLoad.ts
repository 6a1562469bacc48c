// The one way screens load data from the service: the latest request wins (a
// slower earlier reply never overwrites a later one), with loading and error
// state. `reload` runs the load again and settles when its reply is in.
//
//   const { data, loading, error, reload } = useLoad(() => ListStudents(page, search, '', ''), [page, search]);
//   error !== null && <p className="error-text">{errorMessage(error, 'Failed to load students')}</p>
import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';
import { errorText } from '../bridge';

export interface Loaded<T> {
  /** The latest reply; `undefined` until the first one arrives (or `initial`). */
  data: T | undefined;
  loading: boolean;
  /** The failed load's error text (empty when it had none); null while the last load succeeded. */
  error: string | null;
  reload: () => Promise<void>;
  /** Replaces the shown data (after a local change), cancelling any load in flight. */
  setData: (data: T | undefined) => void;
}

export interface LoadOptions<T> {
  /** While false nothing is loaded (a filter still unset); defaults to true. */
  enabled?: boolean;
  /** The data shown before the first reply. */
  initial?: T;
}

export function useLoad<T>(load: () => Promise<T>, deps: DependencyList, options: LoadOptions<T> = {}): Loaded<T> {
  const { enabled = true, initial } = options;
  const [data, setDataState] = useState<T | undefined>(initial);
  const [loading, setLoading] = useState(enabled);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);
  const loadRef = useRef(load);
  loadRef.current = load;

  const run = useCallback(async () => {
    const ticket = ++latest.current;
    setLoading(true);
    try {
      const reply = await loadRef.current();
      if (ticket !== latest.current) return;
      setDataState(reply);
      setError(null);
    } catch (reason) {
      if (ticket !== latest.current) return;
      setError(errorText(reason));
    } finally {
      if (ticket === latest.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (!enabled) {
      ++latest.current; // a reply still in flight no longer counts
      setLoading(false);
      return;
    }
    void run();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, run, ...deps]);

  const setData = useCallback((value: T | undefined) => {
    ++latest.current;
    setLoading(false);
    setDataState(value);
  }, []);

  return { data, loading, error, reload: run, setData };
}

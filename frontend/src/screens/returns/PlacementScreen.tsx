import { useCallback, useEffect, useState } from 'react';
import { GetPlacementOverview, GetPlacementTemplate, ImportPlacementResults } from '../../bridge';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { offerDownload } from '../fees/format';
import { readObject, readRaw, shown } from './readers';
import './returns.css';

interface PlacementRow {
  rank?: number;
  name?: string;
  admission_no?: string;
  stream?: string;
  kpsea?: number;
  has_kpsea?: boolean;
  sba?: number;
  has_sba?: boolean;
  kjsea?: number;
  has_kjsea?: boolean;
  composite?: number;
  complete?: boolean;
}
interface Overview {
  year?: number;
  grade_name?: string;
  grade?: string | number;
  w_kjsea?: number;
  w_kpsea?: number;
  w_sba?: number;
  cohort?: number;
  n_kjsea?: number;
  n_kpsea?: number;
  n_sba?: number;
  rows?: PlacementRow[];
}

/** The overview object, or the object it wraps in `data`. */
function overviewOf(reply: unknown): Overview | null {
  const o = readObject(reply);
  if (o && o.data && typeof o.data === 'object' && !Array.isArray(o.data)) return o.data as Overview;
  return o as Overview | null;
}

export interface ImportOutcome {
  text: string;
  error: boolean;
  unmatched: number;
}

/** What an import reply says: nothing, an error, or the message with its counts. */
export function importOutcome(reply: unknown): ImportOutcome | null {
  const value = readRaw(reply);
  if (value === null) return null;
  if (typeof value === 'string') return { text: value, error: false, unmatched: 0 };
  if (Array.isArray(value) || typeof value !== 'object') return { text: JSON.stringify(value), error: false, unmatched: 0 };
  const r = value as Record<string, unknown>;
  if (r.error !== undefined && r.error !== null) return { text: typeof r.error === 'string' ? r.error : JSON.stringify(r.error), error: true, unmatched: 0 };
  const unmatched = Number(r.unmatched ?? r.Unmatched ?? 0) || 0;
  const message = r.message ?? r.Message;
  let text = shown(message);
  if (!text) {
    text = `Imported ${shown(r.imported ?? r.Imported ?? 0)} result(s).`;
    if (unmatched > 0) text += ` ${unmatched} row(s) unmatched.`;
  }
  return { text, error: false, unmatched };
}

const thisYear = () => new Date().getFullYear();

export function PlacementScreen() {
  const [data, setData] = useState<Overview | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState('');
  const [type, setType] = useState('KJSEA');
  const [year, setYear] = useState(String(thisYear()));
  const [matchBy, setMatchBy] = useState('admission');
  const [file, setFile] = useState('');
  const [fileKey, setFileKey] = useState(0);
  const [importing, setImporting] = useState(false);
  const [outcome, setOutcome] = useState<ImportOutcome | null>(null);

  const load = useCallback(async (first: boolean) => {
    try {
      const o = overviewOf(await GetPlacementOverview(''));
      setData(o);
      setLoadError('');
      if (first && o?.year) setYear(String(o.year));
    } catch (err) {
      setLoadError(errorMessage(err, 'Failed to load placement data'));
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    void load(true);
  }, [load]);

  const grade = data?.grade_name || (data?.grade !== undefined && data?.grade !== null && data?.grade !== '' ? shown(data.grade) : '') || 'Grade 9';

  const readFile = (f: File | undefined) => {
    if (!f) return;
    f.text().then(setFile, () => showAlert('Failed to read CSV file'));
  };

  const runImport = async () => {
    setImporting(true);
    try {
      const body = JSON.stringify({ csv: file, assessment_type: type, year: Number.parseInt(year, 10) || 0, match_by: matchBy });
      const result = importOutcome(await ImportPlacementResults(body));
      if (result === null) return;
      setOutcome(result);
      if (!result.error) {
        setFile('');
        setFileKey((k) => k + 1);
        await load(false);
      }
    } catch (err) {
      setOutcome({ text: errorMessage(err, 'Import failed'), error: true, unmatched: 0 });
    } finally {
      setImporting(false);
    }
  };

  const template = async (assessment: string) => {
    try {
      const t = readObject(await GetPlacementTemplate(assessment, matchBy));
      offerDownload(shown(t?.csv), shown(t?.filename) || 'import_template.csv', 'text/csv');
    } catch (err) {
      showAlert(`Could not download template: ${errorMessage(err, '')}`);
    }
  };

  if (loading) {
    return (
      <PageFrame title="KPSEA Placement">
        <LoadingIndicator />
      </PageFrame>
    );
  }
  const rows = data?.rows ?? [];
  const part = (has: boolean | undefined, value: number | undefined) => (has ? shown(value) : '—');
  return (
    <PageFrame
      title="KPSEA Placement"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Placement' }]}
      actions={
        <>
          <button type="button" className="btn btn-secondary" onClick={() => template(type)}>
            Template
          </button>
          <a className="btn btn-secondary" href="#/dashboard">
            {' '}Dashboard
          </a>
        </>
      }
    >
      <h2>KPSEA / KJSEA &amp; JSS→Senior Placement</h2>
      <p className="muted">
        Import national-assessment results and rank {grade} learners for Senior School placement — KJSEA {shown(data?.w_kjsea)}% + KPSEA{' '}
        {shown(data?.w_kpsea)}% + SBA {shown(data?.w_sba)}%.
      </p>
      {loadError && <div className="alert-box alert-danger" role="alert">{loadError}</div>}
      {outcome && (
        <div className={`alert-box ${outcome.error ? 'alert-danger' : 'alert-success'}`} role="status">
          {outcome.text}
          {!outcome.error && outcome.unmatched > 0 && ` ${outcome.unmatched} row(s) didn't match a learner (check the identifier column).`}
        </div>
      )}
      <section className="card returns-section">
        <h3>Import national results (CSV)</h3>
        <div className="returns-form">
          <label>
            Assessment
            <select value={type} onChange={(e) => setType(e.target.value)}>
              <option value="KJSEA">KJSEA (Grade 9)</option>
              <option value="KPSEA">KPSEA (Grade 6)</option>
            </select>
          </label>
          <label>
            Year
            <input type="number" value={year} onChange={(e) => setYear(e.target.value)} />
          </label>
          <label>
            Match learners by
            <select value={matchBy} onChange={(e) => setMatchBy(e.target.value)}>
              <option value="admission">Admission number</option>
              <option value="assessment">Assessment number</option>
            </select>
          </label>
          <label>
            CSV file
            <input key={fileKey} type="file" accept=".csv" onChange={(e) => readFile(e.target.files?.[0])} />
          </label>
          <button type="button" className="btn btn-primary" disabled={importing || file.trim() === ''} onClick={runImport}>
            Import
          </button>
        </div>
        <p className="hint">
          CSV columns: <strong>identifier</strong>, <strong>score (0–100)</strong> (header row skipped). Pre-filled templates:{' '}
          <button type="button" className="btn btn-link" onClick={() => template('KJSEA')}>KJSEA</button>{' '}
          <button type="button" className="btn btn-link" onClick={() => template('KPSEA')}>KPSEA</button>
        </p>
      </section>
      <div className="stat-grid">
        <div className="card stat-card"><div><div className="stat-value">{data?.cohort ?? 0}</div><div className="stat-label">{grade} cohort</div></div></div>
        <div className="card stat-card"><div><div className="stat-value">{data?.n_kjsea ?? 0} / {data?.cohort ?? 0}</div><div className="stat-label">KJSEA imported</div></div></div>
        <div className="card stat-card"><div><div className="stat-value">{data?.n_kpsea ?? 0} · {data?.n_sba ?? 0}</div><div className="stat-label">KPSEA · SBA present</div></div></div>
      </div>
      <section className="card table-card returns-section">
        <h3 style={{ padding: '16px 16px 0' }}>Placement ranking — {grade}</h3>
        <p className="hint" style={{ padding: '0 16px' }}>
          Composite = {shown(data?.w_kjsea)}% KJSEA + {shown(data?.w_kpsea)}% KPSEA + {shown(data?.w_sba)}% SBA
        </p>
        {rows.length === 0 ? (
          <p className="muted" style={{ padding: 16 }}>No active {grade} learners. Placement applies to the Grade 9 cohort.</p>
        ) : (
          <table className="data-table">
            <thead>
              <tr><th>#</th><th>Learner</th><th>Stream</th><th>KPSEA</th><th>SBA</th><th>KJSEA</th><th>Composite</th><th>Status</th></tr>
            </thead>
            <tbody>
              {rows.map((r, i) => (
                <tr key={`${r.admission_no}-${i}`}>
                  <td>{shown(r.rank)}</td>
                  <td>{r.name}<div className="muted">{r.admission_no}</div></td>
                  <td>{r.stream || '—'}</td>
                  <td>{part(r.has_kpsea, r.kpsea)}</td>
                  <td>{part(r.has_sba, r.sba)}</td>
                  <td>{part(r.has_kjsea, r.kjsea)}</td>
                  <td>{shown(r.composite)}</td>
                  <td>{r.complete ? 'Complete' : 'Partial'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
      <p className="hint">"Partial" means one or more components (KPSEA / SBA / KJSEA) are missing — composite treats missing as 0 until imported.</p>
    </PageFrame>
  );
}

import { useEffect, useState } from 'react';
import { ExportKEMISCSV, GetKEMISLearners, ImportKEMISUPI, type KEMISLearnersResponse } from '../../bridge';
import { Badge } from '../../components/Badge';
import { errorMessage } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { offerDownload } from '../fees/format';
import { readObject } from './readers';
import './returns.css';

export function KemisScreen() {
  const [grade, setGrade] = useState(0);
  const [data, setData] = useState<KEMISLearnersResponse | null>(null);
  const [loading, setLoading] = useState(true);
  const [failure, setFailure] = useState('');
  const [result, setResult] = useState<{ text: string; error: boolean } | null>(null);
  const [matchBy, setMatchBy] = useState('admission');
  const [file, setFile] = useState('');
  const [fileKey, setFileKey] = useState(0);
  const [importing, setImporting] = useState(false);
  const [ticket, setTicket] = useState(0);

  useEffect(() => {
    let current = true;
    setLoading(true);
    GetKEMISLearners(grade)
      .then((reply) => {
        if (!current) return;
        const value = readObject(reply) as KEMISLearnersResponse | null;
        setData(value);
        if (value && value.selected_grade !== grade) setGrade(value.selected_grade ?? 0);
      })
      .catch((err) => current && setFailure(errorMessage(err, 'Failed to load KEMIS data')))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [grade, ticket]);

  const runImport = async () => {
    if (!file) {
      setFailure('Select a CSV file first.');
      return;
    }
    setFailure('');
    setResult(null);
    setImporting(true);
    try {
      const reply = (await ImportKEMISUPI(matchBy, file)) as unknown as Record<string, unknown>;
      if (reply && typeof reply.error === 'string' && reply.error) {
        setResult({ text: reply.error, error: true });
      } else {
        setResult({ text: String(reply?.message ?? ''), error: false });
        setFile('');
        setFileKey((k) => k + 1);
        setTicket((t) => t + 1);
      }
    } catch (err) {
      setFailure(errorMessage(err, 'Import failed'));
    } finally {
      setImporting(false);
    }
  };

  const exportFile = async () => {
    try {
      const reply = await ExportKEMISCSV(grade);
      if (!reply?.csv) {
        setFailure('No data to export.');
        return;
      }
      offerDownload(reply.csv, reply.filename || 'kemis_learners.csv', 'text/csv');
    } catch (err) {
      setFailure(errorMessage(err, 'Export failed'));
    }
  };

  const rows = data?.rows ?? [];
  return (
    <PageFrame
      title="KEMIS / NEMIS Export"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'KEMIS / NEMIS' }]}
      actions={<a className="btn btn-secondary" href="#/dashboard"> Dashboard</a>}
    >
      <h2>KEMIS / NEMIS Export</h2>
      <p className="muted">Export the learner master (with NEMIS/KEMIS UPI) for upload, and bulk-assign UPIs.</p>
      {failure && <div className="alert-box alert-danger" role="alert">{failure}</div>}
      {result && result.text && (
        <div className={`alert-box ${result.error ? 'alert-danger' : 'alert-success'}`} role="status">{result.text}</div>
      )}
      {loading && !data ? (
        <LoadingIndicator />
      ) : !data ? (
        <p className="muted">No data available.</p>
      ) : (
        <>
          <div className="stat-grid">
            <div className="card stat-card"><div><div className="stat-value">{data.total}</div><div className="stat-label">Active learners</div></div></div>
            <div className="card stat-card"><div><div className="stat-value">{data.with_upi}</div><div className="stat-label">With UPI</div></div></div>
            <div className="card stat-card"><div><div className="stat-value">{data.missing_upi}</div><div className="stat-label">Missing UPI</div></div></div>
          </div>
          <section className="card returns-section">
            <h3>Bulk-assign UPIs (CSV)</h3>
            <div className="returns-form">
              <label>
                Match learners by
                <select value={matchBy} onChange={(e) => setMatchBy(e.target.value)}>
                  <option value="admission">Admission number</option>
                  <option value="assessment">Assessment number</option>
                </select>
              </label>
              <label>
                CSV file (identifier, UPI)
                <input
                  key={fileKey}
                  type="file"
                  accept=".csv"
                  onChange={(e) => {
                    const f = e.target.files?.[0];
                    if (f) f.text().then(setFile, () => setFailure('Failed to read CSV file'));
                  }}
                />
              </label>
              <button type="button" className="btn btn-primary" disabled={importing || !file} onClick={runImport}>
                {importing ? ' Importing…' : ' Import UPIs'}
              </button>
            </div>
            <p className="hint">
              CSV columns: <strong>identifier</strong>, <strong>UPI</strong> (header row skipped).
            </p>
          </section>
          <section className="card table-card returns-section">
            <div className="returns-form" style={{ padding: 16 }}>
              <h3>Learner master</h3>
              <select aria-label="Grade" value={grade} onChange={(e) => setGrade(Number(e.target.value))}>
                <option value={0}>All grades</option>
                {(data.grade_options ?? []).map((o) => (
                  <option key={o.level} value={o.level}>{o.name}</option>
                ))}
              </select>
              <button type="button" className="btn btn-secondary" onClick={exportFile}> Export CSV</button>
            </div>
            {rows.length === 0 ? (
              <p className="muted" style={{ padding: 16 }}>No active learners{grade !== 0 ? ' in this grade' : ''}.</p>
            ) : (
              <table className="data-table">
                <thead>
                  <tr><th>Learner</th><th>Admission</th><th>UPI</th><th>Grade</th><th>Stream</th><th>Gender</th></tr>
                </thead>
                <tbody>
                  {rows.map((r) => (
                    <tr key={r.admission}>
                      <td>{r.name}</td>
                      <td>{r.admission}</td>
                      <td>{r.has_upi ? r.upi : <Badge tone="warning" small>missing</Badge>}</td>
                      <td>{r.grade}</td>
                      <td>{r.stream || '—'}</td>
                      <td>{r.gender || '—'}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </section>
          <p className="hint">The export is the learner master, one row per active learner, in the columns of the KEMIS/NEMIS learner upload.</p>
        </>
      )}
    </PageFrame>
  );
}

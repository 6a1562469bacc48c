import { useEffect, useRef, useState, type ReactNode } from 'react';
import { BulkSaveKNECScores, ExportKNECCSV, GetKNECGridData, ListSubjects, type KNECGradeOption, type Subject } from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { offerDownload } from '../fees/format';
import { BandLegend, Readiness, SbaScoreRow } from './KnecParts';
import { achievementBand, DEFAULT_BANDS } from './readers';
import './returns.css';

/** The scores a save sends: every entry that reads as a number from 0 to 100. */
export function scoresToSave(edits: Record<string, string>): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [id, text] of Object.entries(edits)) {
    if (text.trim() === '') continue;
    const value = Number(text);
    if (Number.isFinite(value) && value >= 0 && value <= 100) out[id] = value;
  }
  return out;
}

export function KnecCbaScreen() {
  const thisYear = new Date().getFullYear();
  const [grade, setGrade] = useState(4);
  const [term, setTerm] = useState(1);
  const [year, setYear] = useState(thisYear);
  const [yearText, setYearText] = useState(String(thisYear));
  const [subject, setSubject] = useState(0);
  const [savedOptions, setOptions] = useState<KNECGradeOption[]>([]);
  const [subjects, setSubjects] = useState<Subject[]>([]);
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [notice, setNotice] = useState('');
  const [failure, setFailure] = useState('');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    ListSubjects().then((list) => setSubjects(list ?? []), () => undefined);
  }, []);

  const { data, loading, error, reload } = useLoad(() => GetKNECGridData(grade, term, year, subject), [grade, term, year, subject]);
  const gridKey = useRef('');

  useEffect(() => {
    if (!data) return;
    if (data.grade_options) setOptions(data.grade_options);
    if (data.selected_grade && data.selected_grade !== grade) setGrade(data.selected_grade);
    if (data.term && data.term !== term) setTerm(data.term);
    if (data.year && data.year !== year) {
      setYear(data.year);
      setYearText(String(data.year));
    }
    const next: Record<string, string> = {};
    for (const row of data.grid ?? []) if (row.score !== '' && row.score !== null) next[String(row.student_id)] = row.score;
    // A reload of the same grid (one that settles the term or year, or follows a
    // save) keeps what the user has typed; another grid starts from its scores.
    const key = `${data.selected_grade}|${subject}|${data.term}|${data.year}`;
    const sameGrid = gridKey.current === key;
    gridKey.current = key;
    setEdits((typed) => (sameGrid ? { ...next, ...typed } : next));
    // The reply settles the choices; they are not dependencies of this copy.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [data]);

  useEffect(() => {
    if (error !== null) setFailure(errorMessage(error, 'Failed to load grid data'));
  }, [error]);

  // The latest reply's options, before the copy above has run.
  const options = data?.grade_options ?? savedOptions;
  const gradeName = data?.grade_name || options.find((o) => o.level === grade)?.name || `Grade ${grade}`;
  const bands = data?.bands && data.bands.length > 0 ? data.bands : DEFAULT_BANDS;
  const subjectName = subjects.find((s) => s.id === subject)?.name ?? data?.subjects?.find((s) => s.id === subject)?.name ?? '';

  const save = async () => {
    if (!subject) return;
    setNotice('');
    setFailure('');
    setSaving(true);
    try {
      const result = await BulkSaveKNECScores({ grade, subject_id: subject, term, year, scores: scoresToSave(edits) });
      setNotice(`Saved ${result?.saved ?? 0} score(s).`);
      await reload();
    } catch (err) {
      setFailure(errorMessage(err, 'Failed to save scores'));
    } finally {
      setSaving(false);
    }
  };

  const exportFile = async () => {
    try {
      const file = await ExportKNECCSV(grade, term, year);
      if (file && file.csv !== undefined) offerDownload(file.csv, file.filename || `knec_cba_g${grade}_t${term}_${year}.csv`, 'text/csv');
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to export CSV'));
    }
  };

  const notices = (
    <>
      {notice && (
        <div className="alert-box alert-success" role="status">
          {notice}{' '}
          <button type="button" className="btn btn-link" aria-label="Hide" onClick={() => setNotice('')}>✕</button>
        </div>
      )}
      {failure && (
        <div className="alert-box alert-danger" role="alert">
          {failure}{' '}
          <button type="button" className="btn btn-link" aria-label="Hide" onClick={() => setFailure('')}>✕</button>
        </div>
      )}
    </>
  );

  const title = 'KNEC-CBA — School-Based Assessment';
  const header = (
    <>
      <h2>{title}</h2>
      <p className="muted">
        Record SBA scores per learning area and export the per-grade upload file for the KNEC CBA portal (Grades 4, 5, 7, 8, 9).
      </p>
    </>
  );
  const frame = (children: ReactNode) => (
    <PageFrame
      title={title}
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'KNEC-CBA / SBA' }]}
      actions={<a className="btn btn-secondary" href="#/dashboard"> Dashboard</a>}
    >
      {header}
      {notices}
      {children}
    </PageFrame>
  );

  if (options.length === 0) {
    if (loading && !data) return frame(<LoadingIndicator />);
    return frame(
      <section className="card returns-section" style={{ textAlign: 'center' }}>
        <div style={{ fontSize: 36 }}>🎓</div>
        <h3>No KNEC SBA grades found</h3>
        <p className="muted">
          KNEC SBA applies to Grades 4, 5, 7, 8 and 9. None of these exist as classes yet. Apply the CBC curriculum (or add the classes) first.
        </p>
        <a className="btn btn-primary" href="#/curriculum">Set up curriculum</a>
      </section>,
    );
  }

  const rows = data?.grid ?? [];
  return frame(
    <>
      {data && <Readiness data={data} gradeName={gradeName} term={data.term || term} year={data.year || year} />}
      <section className="card returns-section">
        <div className="returns-form">
          <label>
            Grade
            <select aria-label="Grade" value={grade} onChange={(e) => setGrade(Number(e.target.value))}>
              {options.map((o) => (
                <option key={o.level} value={o.level}>{o.name}</option>
              ))}
            </select>
          </label>
          <label>
            Term
            <select aria-label="Term" value={term} onChange={(e) => setTerm(Number(e.target.value))}>
              {[1, 2, 3].map((t) => (
                <option key={t} value={t}>Term {t}</option>
              ))}
            </select>
          </label>
          <label>
            Year
            <input
              aria-label="Year"
              type="number"
              value={yearText}
              onChange={(e) => {
                setYearText(e.target.value);
                const n = Number.parseInt(e.target.value, 10);
                setYear(Number.isFinite(n) ? n : thisYear);
              }}
            />
          </label>
          <label>
            Learning Area
            <select aria-label="Learning Area" value={subject} onChange={(e) => setSubject(Number(e.target.value))}>
              <option value={0}>— Select to enter scores —</option>
              {subjects.map((s) => (
                <option key={s.id} value={s.id}>{s.name}</option>
              ))}
            </select>
          </label>
          <button type="button" className="btn btn-secondary" onClick={exportFile}> Export CSV</button>
        </div>
        <p className="hint">The export includes only learners with a recorded SBA score, across all learning areas for the selected grade/term/year.</p>
      </section>
      {!subject ? (
        <section className="card returns-section">Select a learning area above to record SBA scores for {gradeName}.</section>
      ) : loading ? (
        <LoadingIndicator />
      ) : rows.length === 0 ? (
        <EmptyState icon="📊" title="No learners found" message={`No active learners in ${gradeName}.`} />
      ) : (
        <section className="card table-card returns-section">
          <h3 style={{ padding: '16px 16px 0' }}>SBA Scores — {subjectName}</h3>
          <p className="hint" style={{ padding: '0 16px' }}>Scores out of 100 · Achievement banded EE/ME/AE/BE</p>
          <table className="data-table">
            <thead>
              <tr><th>Learner</th><th>Adm No.</th><th>Assessment No.</th><th>SBA Score</th><th>Achievement</th></tr>
            </thead>
            <tbody>
              {rows.map((row) => {
                const id = String(row.student_id);
                const value = edits[id] ?? row.score ?? '';
                return (
                  <SbaScoreRow
                    key={id}
                    row={row}
                    value={value}
                    onChange={(text) => setEdits((m) => ({ ...m, [id]: text }))}
                    achievement={achievementBand(value, bands)}
                  />
                );
              })}
            </tbody>
          </table>
          <div style={{ padding: 16 }}>
            <p className="hint">Leave a score blank to keep its current value.</p>
            <button type="button" className="btn btn-primary" disabled={saving} onClick={save}>
              {saving ? 'Saving...' : ' Save SBA Scores'}
            </button>
          </div>
        </section>
      )}
      <BandLegend bands={bands} />
    </>,
  );
}

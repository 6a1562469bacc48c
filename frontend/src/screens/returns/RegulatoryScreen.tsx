import { useCallback, useEffect, useRef, useState } from 'react';
import {
  BulkSaveKNECScores, CreateKEMISUpload, CreateTPADAppraisal, DeleteKEMISUpload, DeleteTPADAppraisal, ExportKNECCSV,
  GetKEMISSummary, GetKNECCBASummary, GetKNECGridData, GetTPADSummary, ListKEMISUploads, ListTeachers, ListTPADAppraisals,
  UpdateKEMISUpload, UpdateTPADAppraisal,
  type KEMISUpload, type KNECGridData, type RegulatorySummary, type TPADAppraisal,
} from '../../bridge';
import { Badge } from '../../components/Badge';
import { Dialog } from '../../components/Dialog';
import { askConfirm, errorMessage } from '../../components/feedback';
import { PageFrame } from '../../components/PageFrame';
import { useSession } from '../../session/SessionContext';
import { offerDownload } from '../fees/format';
import { BandLegend, Readiness, SbaScoreRow } from './KnecParts';
import './returns.css';

type TabKey = 'knec-cba' | 'tpad' | 'kemis';
export const TABS: { key: TabKey; label: string; module: string }[] = [
  { key: 'knec-cba', label: 'KNEC CBA / SBA', module: 'academic' },
  { key: 'tpad', label: 'TPAD', module: 'academic' },
  { key: 'kemis', label: 'KEMIS', module: 'reports' },
];

interface Person {
  id: number;
  name: string;
}

/** The scores the overview's save sends: every non-blank field as a number, no range check. */
export function overviewScores(fields: Record<string, string>): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [id, text] of Object.entries(fields)) if (text.trim() !== '') out[id] = Number(text);
  return out;
}

const whole = (text: string) => Number.parseInt(text, 10) || 0;

function statusTone(status: string) {
  return status === 'completed' || status === 'agreed' ? 'success' : status === 'failed' ? 'danger' : status === 'draft' || status === 'pending' ? 'secondary' : 'info';
}

export function RegulatoryScreen() {
  const { hasPermission } = useSession();
  const [tab, setTab] = useState<TabKey>('knec-cba');
  const module = TABS.find((t) => t.key === tab)!.module;
  const [error, setError] = useState('');
  const [summary, setSummary] = useState<RegulatorySummary | null>(null);
  const [teachers, setTeachers] = useState<Person[]>([]);
  const [appraisals, setAppraisals] = useState<TPADAppraisal[]>([]);
  const [uploads, setUploads] = useState<KEMISUpload[]>([]);
  const [listLoading, setListLoading] = useState(false);
  const [editor, setEditor] = useState<{ id: number; values: Record<string, string> } | null>(null);
  const latest = useRef(0);

  // KNEC tab state: choices as text, the grid, the typed scores.
  const [grade, setGrade] = useState('');
  const [term, setTerm] = useState('');
  const [year, setYear] = useState('');
  const [subject, setSubject] = useState('');
  const [grid, setGrid] = useState<KNECGridData | null>(null);
  const [gridLoading, setGridLoading] = useState(false);
  const [fields, setFields] = useState<Record<string, string>>({});

  const loadGrid = useCallback(async (g: number, t: number, y: number, s: number) => {
    const ticket = ++latest.current;
    setGridLoading(true);
    try {
      const data = await GetKNECGridData(g, t, y, s);
      if (ticket !== latest.current) return;
      setGrid(data);
      setGrade(data.selected_grade ? String(data.selected_grade) : '');
      setTerm(data.term ? String(data.term) : '');
      setYear(data.year ? String(data.year) : '');
      const next: Record<string, string> = {};
      for (const row of data.grid ?? []) next[String(row.student_id)] = row.score ?? '';
      setFields(next);
    } catch (err) {
      if (ticket === latest.current) setError(errorMessage(err, 'Failed to load grid data'));
    } finally {
      if (ticket === latest.current) setGridLoading(false);
    }
  }, []);

  const loadTab = useCallback(async (key: TabKey) => {
    const ticket = ++latest.current;
    setError('');
    setSummary(null);
    try {
      const s = await (key === 'knec-cba' ? GetKNECCBASummary() : key === 'tpad' ? GetTPADSummary() : GetKEMISSummary());
      if (ticket !== latest.current) return;
      setSummary(s);
    } catch (err) {
      if (ticket === latest.current) setError(errorMessage(err, 'Failed to load regulatory data'));
      return;
    }
    if (key === 'knec-cba') {
      setSubject('');
      await loadGrid(0, 0, 0, 0);
      return;
    }
    setListLoading(true);
    try {
      const list = await ListTeachers();
      setTeachers((list ?? []).map((item) => {
        const staff = (item as unknown as { staff?: Person }).staff ?? (item as unknown as Person);
        return { id: staff.id, name: staff.name };
      }));
    } catch {
      setTeachers([]);
    }
    try {
      if (key === 'tpad') setAppraisals((await ListTPADAppraisals(0, 0, '')).appraisals ?? []);
      else setUploads((await ListKEMISUploads('')).uploads ?? []);
    } catch {
      if (key === 'tpad') setAppraisals([]);
      else setUploads([]);
    } finally {
      setListLoading(false);
    }
  }, [loadGrid]);

  useEffect(() => {
    void loadTab(tab);
  }, [tab, loadTab]);

  const choose = (g: string, t: string, y: string, s: string) => {
    setGrade(g);
    setTerm(t);
    setYear(y);
    setSubject(s);
    void loadGrid(whole(g), whole(t), whole(y), whole(s));
  };

  const saveScores = async () => {
    if (!subject) {
      setError('Select a learning area first.');
      return;
    }
    const scores = overviewScores(fields);
    if (Object.keys(scores).length === 0) {
      setError('No scores to save.');
      return;
    }
    try {
      await BulkSaveKNECScores({ grade: whole(grade), subject_id: whole(subject), term: whole(term), year: whole(year), scores });
      await loadGrid(whole(grade), whole(term), whole(year), whole(subject));
    } catch (err) {
      setError(errorMessage(err, 'Failed to save scores'));
    }
  };

  const exportScores = async () => {
    try {
      const file = await ExportKNECCSV(whole(grade), whole(term), whole(year));
      offerDownload(file.csv, file.filename || `sba_grade${grade}_term${term}_${year}.csv`, 'text/csv');
    } catch (err) {
      setError(errorMessage(err, 'Export failed'));
    }
  };

  const remove = async (id: number) => {
    if (!askConfirm('Are you sure you want to delete this record?')) return;
    try {
      if (tab === 'tpad') await DeleteTPADAppraisal(id);
      else await DeleteKEMISUpload(id);
      await loadTab(tab);
    } catch (err) {
      setError(errorMessage(err, 'Delete failed'));
    }
  };

  const openEditor = (id: number, row?: TPADAppraisal | KEMISUpload) => {
    if (tab === 'tpad') {
      const a = row as TPADAppraisal | undefined;
      setEditor({
        id,
        values: {
          teacher_id: a ? String(a.teacher_id) : '', appraiser_id: a?.appraiser_id ? String(a.appraiser_id) : '',
          term: a ? String(a.term) : '', year: a ? String(a.year) : '', status: a?.status || 'draft',
          teacher_comments: a?.teacher_comments ?? '', appraiser_comments: a?.appraiser_comments ?? '',
        },
      });
    } else {
      const u = row as KEMISUpload | undefined;
      setEditor({
        id,
        values: {
          type: u?.type || 'export', grade: u?.grade ? String(u.grade) : '', record_count: u ? String(u.record_count) : '',
          file_name: u?.file_name ?? '', status: u?.status || 'completed',
        },
      });
    }
  };

  const saveEditor = async () => {
    if (!editor) return;
    const v = editor.values;
    try {
      if (tab === 'tpad') {
        const body = {
          teacher_id: whole(v.teacher_id), appraiser_id: whole(v.appraiser_id), term: whole(v.term), year: whole(v.year),
          status: v.status, teacher_comments: v.teacher_comments, appraiser_comments: v.appraiser_comments,
        };
        if (editor.id) await UpdateTPADAppraisal(editor.id, body);
        else await CreateTPADAppraisal(body);
      } else {
        const body = { type: v.type, grade: whole(v.grade), record_count: whole(v.record_count), file_name: v.file_name, status: v.status };
        if (editor.id) await UpdateKEMISUpload(editor.id, body);
        else await CreateKEMISUpload(body);
      }
      setEditor(null);
      await loadTab(tab);
    } catch (err) {
      setError(errorMessage(err, tab === 'tpad' ? 'Failed to save appraisal' : 'Failed to save upload record'));
    }
  };

  const label = TABS.find((t) => t.key === tab)!.label;
  const canCreate = tab !== 'knec-cba' && hasPermission(module, 'create');
  const canEdit = hasPermission(module, 'edit');
  const canDelete = hasPermission(module, 'delete');
  const rows: (TPADAppraisal | KEMISUpload)[] = tab === 'tpad' ? appraisals : uploads;
  const setValue = (key: string, value: string) => setEditor((e) => (e ? { ...e, values: { ...e.values, [key]: value } } : e));

  return (
    <PageFrame
      title="Regulatory Integrations"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Regulatory' }]}
      actions={
        canCreate && (
          <button type="button" className="btn btn-primary" onClick={() => openEditor(0)}>
            + New {tab === 'tpad' ? 'Appraisal' : 'Upload'}
          </button>
        )
      }
    >
      {error && <div className="alert-box alert-danger" role="alert">{error}</div>}
      <div className="tabs" role="tablist">
        {TABS.map((t) => (
          <button key={t.key} type="button" role="tab" aria-selected={tab === t.key} className={`tab${tab === t.key ? ' active' : ''}`} onClick={() => setTab(t.key)}>
            {t.label}
          </button>
        ))}
      </div>

      {tab === 'knec-cba' ? (
        gridLoading && !grid ? (
          <p className="muted">Loading…</p>
        ) : !grid ? (
          <p className="muted">No grade data available. Set up CBC classes first.</p>
        ) : (
          <>
            <Readiness data={grid} gradeName={grid.grade_name} term={term} year={year} />
            <section className="card returns-section">
              <div className="returns-form">
                <label>
                  Grade
                  <select aria-label="Grade" value={grade} onChange={(e) => choose(e.target.value, term, year, '')}>
                    <option value="">Select grade</option>
                    {(grid.grade_options ?? []).map((o) => (
                      <option key={o.level} value={String(o.level)}>{o.name}</option>
                    ))}
                  </select>
                </label>
                <label>
                  Term
                  <select aria-label="Term" value={term} onChange={(e) => choose(grade, e.target.value, year, subject)}>
                    {[1, 2, 3].map((t) => (
                      <option key={t} value={String(t)}>Term {t}</option>
                    ))}
                  </select>
                </label>
                <label>
                  Year
                  <input aria-label="Year" type="number" value={year} onChange={(e) => choose(grade, term, e.target.value, subject)} />
                </label>
                <label>
                  Learning Area
                  <select aria-label="Learning Area" value={subject} onChange={(e) => choose(grade, term, year, e.target.value)}>
                    <option value="">— Select to enter scores —</option>
                    {(grid.subjects ?? []).map((s) => (
                      <option key={s.id} value={String(s.id)}>{s.name}</option>
                    ))}
                  </select>
                </label>
                <button type="button" className="btn btn-secondary" onClick={exportScores}>Export CSV</button>
              </div>
            </section>
            {subject ? (
              <section className="card table-card returns-section">
                <h3 style={{ padding: '16px 16px 0' }}>SBA Scores — {grid.subjects?.find((s) => String(s.id) === subject)?.name}</h3>
                <p className="hint" style={{ padding: '0 16px' }}>Scores out of 100 · achievement banded EE/ME/AE/BE</p>
                <table className="data-table">
                  <thead>
                    <tr><th>Learner</th><th>Adm No.</th><th>Assessment No.</th><th>SBA Score</th><th>Achievement</th></tr>
                  </thead>
                  <tbody>
                    {gridLoading ? (
                      <tr><td colSpan={5}>Loading scores…</td></tr>
                    ) : (grid.grid ?? []).length === 0 ? (
                      <tr><td colSpan={5}>No active learners for this grade.</td></tr>
                    ) : (
                      grid.grid.map((row) => (
                        <SbaScoreRow
                          key={row.student_id}
                          row={row}
                          value={fields[String(row.student_id)] ?? ''}
                          onChange={(text) => setFields((f) => ({ ...f, [String(row.student_id)]: text }))}
                          achievement={row.has_score ? row.achievement : '—'}
                        />
                      ))
                    )}
                  </tbody>
                </table>
                <div style={{ padding: 16 }}>
                  <p className="hint">Leave blank to keep current value unchanged.</p>
                  <button type="button" className="btn btn-primary" onClick={saveScores}>Save SBA Scores</button>
                </div>
              </section>
            ) : (
              <p className="muted">Select a learning area above to record SBA scores for {grid.grade_name}.</p>
            )}
            {(grid.bands ?? []).length > 0 && <BandLegend bands={grid.bands} />}
          </>
        )
      ) : (
        <>
          <section className="card returns-section" aria-label="Summary">
            <h3>{tab === 'tpad' ? 'TPAD Summary' : 'KEMIS Uploads Summary'}</h3>
            <div className="returns-readiness">
              <div><h4>Status</h4>{summary?.status || 'Unknown'}</div>
              <div><h4>Records</h4>{summary?.record_count || 0}</div>
              <div><h4>Last Synced</h4>{summary?.last_synced || 'Never'}</div>
            </div>
            {summary?.message && <p className="hint">{summary.message}</p>}
          </section>
          {listLoading ? (
            <p className="muted">Loading…</p>
          ) : rows.length === 0 ? (
            <p className="muted">No records found for {label}.</p>
          ) : (
            <section className="card table-card">
              <table className="data-table">
                <thead>
                  {tab === 'tpad' ? (
                    <tr><th>Teacher</th><th>Appraiser</th><th>Term</th><th>Year</th><th>Status</th><th>Ratings</th><th>Actions</th></tr>
                  ) : (
                    <tr><th>Type</th><th>Grade</th><th>Records</th><th>File</th><th>Status</th><th>Actions</th></tr>
                  )}
                </thead>
                <tbody>
                  {rows.map((row) => {
                    const actions = (
                      <td>
                        {canEdit && <button type="button" className="btn btn-secondary btn-sm" onClick={() => openEditor(row.id, row)}>Edit</button>}{' '}
                        {canDelete && <button type="button" className="btn btn-danger btn-sm" onClick={() => remove(row.id)}>Delete</button>}
                      </td>
                    );
                    if (tab === 'tpad') {
                      const a = row as TPADAppraisal;
                      return (
                        <tr key={a.id}>
                          <td>{a.teacher_name || `Teacher #${a.teacher_id}`}</td>
                          <td>{a.appraiser_name || '—'}</td>
                          <td>{a.term}</td>
                          <td>{a.year}</td>
                          <td><Badge tone={statusTone(a.status)}>{a.status}</Badge></td>
                          <td>{a.ratings_count}</td>
                          {actions}
                        </tr>
                      );
                    }
                    const u = row as KEMISUpload;
                    return (
                      <tr key={u.id}>
                        <td>{u.type}</td>
                        <td>{u.grade ? u.grade : 'All'}</td>
                        <td>{u.record_count}</td>
                        <td>{u.file_name || '—'}</td>
                        <td><Badge tone={statusTone(u.status)}>{u.status}</Badge></td>
                        {actions}
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </section>
          )}
        </>
      )}

      <Dialog
        open={editor !== null}
        onClose={() => setEditor(null)}
        title={`${editor?.id ? 'Edit' : 'New'} ${tab === 'tpad' ? 'TPAD Appraisal' : 'KEMIS Upload'}`}
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setEditor(null)}>Cancel</button>
            <button type="submit" form="regulatory-editor" className="btn btn-primary">
              {editor?.id ? 'Update' : 'Create'} {tab === 'tpad' ? 'Appraisal' : 'Record'}
            </button>
          </>
        }
      >
        {editor && (
          <form
            id="regulatory-editor"
            onSubmit={(e) => {
              e.preventDefault();
              void saveEditor();
            }}
          >
            {tab === 'tpad' ? (
              <>
                <label>Teacher
                  <select required value={editor.values.teacher_id} onChange={(e) => setValue('teacher_id', e.target.value)}>
                    <option value="">Select teacher</option>
                    {teachers.map((t) => <option key={t.id} value={String(t.id)}>{t.name}</option>)}
                  </select>
                </label>
                <label>Appraiser
                  <select value={editor.values.appraiser_id} onChange={(e) => setValue('appraiser_id', e.target.value)}>
                    <option value="">Select appraiser</option>
                    {teachers.map((t) => <option key={t.id} value={String(t.id)}>{t.name}</option>)}
                  </select>
                </label>
                <label>Term<input required type="number" min={1} max={3} value={editor.values.term} onChange={(e) => setValue('term', e.target.value)} /></label>
                <label>Year<input required type="number" value={editor.values.year} onChange={(e) => setValue('year', e.target.value)} /></label>
                <label>Status
                  <select value={editor.values.status} onChange={(e) => setValue('status', e.target.value)}>
                    <option value="draft">Draft</option>
                    <option value="self_assessed">Self Assessed</option>
                    <option value="appraised">Appraised</option>
                    <option value="agreed">Agreed</option>
                  </select>
                </label>
                <label>Teacher Comments<textarea value={editor.values.teacher_comments} onChange={(e) => setValue('teacher_comments', e.target.value)} /></label>
                <label>Appraiser Comments<textarea value={editor.values.appraiser_comments} onChange={(e) => setValue('appraiser_comments', e.target.value)} /></label>
              </>
            ) : (
              <>
                <label>Type
                  <select value={editor.values.type} onChange={(e) => setValue('type', e.target.value)}>
                    <option value="export">Export</option>
                    <option value="import">Import</option>
                  </select>
                </label>
                <label>Grade<input type="number" min={1} value={editor.values.grade} onChange={(e) => setValue('grade', e.target.value)} /></label>
                <label>Record Count<input required type="number" min={0} value={editor.values.record_count} onChange={(e) => setValue('record_count', e.target.value)} /></label>
                <label>File Name<input value={editor.values.file_name} onChange={(e) => setValue('file_name', e.target.value)} /></label>
                <label>Status
                  <select value={editor.values.status} onChange={(e) => setValue('status', e.target.value)}>
                    <option value="completed">Completed</option>
                    <option value="pending">Pending</option>
                    <option value="failed">Failed</option>
                  </select>
                </label>
              </>
            )}
          </form>
        )}
      </Dialog>
    </PageFrame>
  );
}

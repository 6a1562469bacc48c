import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { GetSchool, GetSchoolConfig, ListClassesAPI, ListExamConfigs, ListStreamsAPI, ListTermDates, UpdateSchool, UpdateSchoolConfig, type JsonValue } from '../../bridge';
import { errorMessage } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useSession } from '../../session/SessionContext';
import { parsed } from '../students/readings';
import { useLoad } from '../../components/useLoad';
import { ExamConfigCard } from './ExamConfigCard';
import { currentTermMarker } from './rules';
import type { ExamConfig, TermDate } from '../../bridge';
import { TermDatesCard } from './TermDatesCard';
import './settings.css';

/** The school record and the organisation configuration as the server keeps them; unknown keys go back unchanged. */
type Record = { [key: string]: JsonValue | undefined };

const asRecord = (value: unknown): Record => {
  const v = parsed<unknown>(value);
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record) : {};
};

const PREFERENCES: [string, string][] = [
  ['enable_sms', 'Enable SMS notifications'],
  ['auto_invoicing', 'Auto-generate term reports'],
  ['require_daily_attendance', 'Require daily attendance marking'],
  ['use_assessment_numbers', 'Use Assessment Numbers (CBC)'],
];

export function SettingsScreen() {
  const { hasPermission } = useSession();
  const canEdit = hasPermission('rbac', 'edit');
  const [loading, setLoading] = useState(true);
  const [school, setSchool] = useState<Record>({});
  const [config, setConfig] = useState<Record>({});
  const [termDates, setTermDates] = useState<TermDate[]>([]);
  const [termError, setTermError] = useState('');
  const [examRows, setExamRows] = useState<ExamConfig[]>([]);
  const classes = useLoad(ListClassesAPI, []).data ?? [];
  const streams = useLoad(ListStreamsAPI, []).data ?? [];
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<{ text: string; ok: boolean } | null>(null);

  // One notice line; a success fades after its time, a failure stays until the next notice.
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const notify = useCallback((text: string, ms: number) => {
    clearTimeout(timer.current);
    setNotice({ text, ok: text.startsWith('✓') });
    if (ms > 0) timer.current = setTimeout(() => setNotice(null), ms);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);

  const loadTermDates = useCallback(
    (failurePrefix: string) =>
      ListTermDates().then(
        (r) => {
          setTermDates(r);
          setTermError('');
        },
        (err) => setTermError(`${failurePrefix}${errorMessage(err, '')}`),
      ),
    [],
  );
  // A failed exam read leaves the rows as they were (empty at first).
  const loadExams = useCallback(
    () => ListExamConfigs().then(setExamRows, (err) => console.error('Loading exam configurations failed:', err)),
    [],
  );

  useEffect(() => {
    void Promise.allSettled([
      GetSchool().then((r) => setSchool(asRecord(r)), () => {}),
      GetSchoolConfig().then((r) => setConfig(asRecord(r)), () => {}),
      loadTermDates('Failed to load term dates: '),
      loadExams(),
    ]).then(() => setLoading(false));
  }, [loadTermDates, loadExams]);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    try {
      // The term shown is the term saved: 1 when the record has none.
      await Promise.all([UpdateSchool({ ...school, current_term: Number(school.current_term) || 1 }), UpdateSchoolConfig(config)]);
      notify('✓ Settings saved successfully', 3000);
    } catch (err) {
      notify(`Failed to save settings: ${errorMessage(err, '')}`, 0);
    } finally {
      setSaving(false);
    }
  };

  if (loading) {
    return (
      <PageFrame title="Settings">
        <LoadingIndicator />
      </PageFrame>
    );
  }

  const text = (record: Record, key: string) => (typeof record[key] === 'string' || typeof record[key] === 'number' ? String(record[key]) : '');
  const schoolField = (key: string) => ({ value: text(school, key), onChange: (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => setSchool({ ...school, [key]: e.target.value }) });
  const paybill = text(config, 'paybill_number');

  return (
    <PageFrame title="School Settings" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'School Settings' }]}>
      {notice && (
        <div className={`alert-box ${notice.ok ? 'alert-success' : 'alert-danger'}`} role="status">
          {notice.text}
        </div>
      )}
      <form className="settings-columns" onSubmit={save}>
        <div className="settings-column">
          <section className="card">
            <h3>School Information</h3>
            <label htmlFor="set-name">School Name</label>
            <input id="set-name" {...schoolField('name')} />
            <div className="form-grid">
              <div>
                <label htmlFor="set-year">Academic Year</label>
                <input id="set-year" {...schoolField('academic_year')} />
              </div>
              <div>
                <label htmlFor="set-term">Current Term</label>
                <select id="set-term" value={Number(school.current_term) || 1} onChange={(e) => setSchool({ ...school, current_term: parseInt(e.target.value, 10) })}>
                  {[1, 2, 3].map((t) => (
                    <option key={t} value={t}>
                      Term {t}
                    </option>
                  ))}
                </select>
              </div>
            </div>
            <label htmlFor="set-motto">Motto</label>
            <input id="set-motto" {...schoolField('motto')} />
            <div className="form-grid">
              <div>
                <label htmlFor="set-phone">Phone</label>
                <input id="set-phone" {...schoolField('phone')} />
              </div>
              <div>
                <label htmlFor="set-county">County</label>
                <input id="set-county" {...schoolField('county')} />
              </div>
              <div>
                <label htmlFor="set-subcounty">Sub County</label>
                <input id="set-subcounty" {...schoolField('sub_county')} />
              </div>
              <div>
                <label htmlFor="set-knec">KNEC Centre Code</label>
                <input id="set-knec" placeholder="e.g. 12345678" {...schoolField('kneec_center_code')} />
              </div>
            </div>
            <p className="hint">Your KNEC assessment-centre code. Required on KNEC-CBA / SBA upload files.</p>
            <label htmlFor="set-address">Address</label>
            <textarea id="set-address" rows={2} {...schoolField('address')} />
          </section>

          <TermDatesCard
            termDates={termDates}
            loadError={termError}
            marker={currentTermMarker(school.academic_year, school.current_term)}
            reload={() => loadTermDates('Failed to reload term dates: ')}
            notify={notify}
          />

          <section className="card">
            <h3>Fees &amp; Finance</h3>
            <label htmlFor="set-paybill">M-Pesa Paybill Number</label>
            <input id="set-paybill" placeholder="400200" value={paybill} onChange={(e) => setConfig({ ...config, paybill_number: e.target.value })} />
            {paybill ? (
              <p className="hint">
                <span className="badge badge-success badge-small">Active Paybill</span> Current: {paybill}
              </p>
            ) : (
              <p className="hint">No paybill number configured. Students will use this number when paying via M-Pesa.</p>
            )}
            <label htmlFor="set-email">School Contact Email</label>
            <input id="set-email" type="email" {...schoolField('email')} />
          </section>

          <button type="submit" className="btn btn-primary" disabled={!canEdit || saving}>
            {saving ? 'Saving Settings...' : canEdit ? 'Save All Settings' : '🔒 View Only (No Edit Permission)'}
          </button>
        </div>

        <div className="settings-column">
          <section className="card">
            <h3>System Preferences</h3>
            {PREFERENCES.map(([key, label]) => (
              <label key={key} className="checkbox">
                <input type="checkbox" checked={config[key] === true} onChange={(e) => setConfig({ ...config, [key]: e.target.checked })} /> {label}
              </label>
            ))}
          </section>
          <section className="card">
            <h3>Class Configuration</h3>
            <p>
              <strong>Classes:</strong> {classes.length ? classes.map((c) => c.name).join(', ') : 'None configured'}
            </p>
            <p>
              <strong>Streams:</strong> {streams.length} active streams
            </p>
            <a href="#/classes">Edit Classes</a>
          </section>
        </div>
      </form>

      <ExamConfigCard rows={examRows} setRows={setExamRows} reload={loadExams} notify={notify} />
    </PageFrame>
  );
}

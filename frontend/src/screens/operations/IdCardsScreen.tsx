import { useEffect, useState } from 'react';
import { DownloadPDF, GetIDCardsOverview, GetIDCardTemplate, SaveIDCardTemplate } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { DEFAULT_DESIGN, designFrom, nameSize, studentCardsFile, type CardDesign } from './cardTemplate';
import './operations.css';

const SAMPLE = { name: 'SAMPLE STUDENT', admission_number: '0000', form: 1, stream: 'A' };

export function IdCardsScreen() {
  const { school } = useSession();
  const [design, setDesign] = useState<CardDesign>(DEFAULT_DESIGN);
  const [editing, setEditing] = useState<CardDesign | null>(null);
  const [saving, setSaving] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [form, setForm] = useState('all');
  const [stream, setStream] = useState('all');

  const overview = useLoad(
    () =>
      GetIDCardsOverview().catch((reason) => {
        console.error('ID Cards fetch failed:', reason);
        return null;
      }),
    [],
  );
  // A template failure is ignored: the defaults stay.
  useEffect(() => {
    GetIDCardTemplate().then(
      (t) => setDesign((d) => designFrom(t, d)),
      () => undefined,
    );
  }, []);

  if (overview.data === undefined)
    return (
      <PageFrame title="Identity Cards">
        <LoadingIndicator />
      </PageFrame>
    );

  const sample = overview.data?.students?.[0] ?? SAMPLE;
  const streams = overview.data?.streams ?? [];
  const generate = async (run: () => Promise<unknown>) => {
    setGenerating(true);
    try {
      await run();
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to generate the cards'));
    } finally {
      setGenerating(false);
    }
  };
  const saveTemplate = async () => {
    if (!editing) return;
    setSaving(true);
    try {
      await SaveIDCardTemplate({ ...editing });
      setDesign(editing);
      setEditing(null);
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to save template'));
    } finally {
      setSaving(false);
    }
  };
  const shown = editing ?? design;

  return (
    <PageFrame title="Identity Cards" breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'ID Cards' }]}>
      <p className="muted">Generate and print professional ID cards for students and staff using native desktop dialogs.</p>
      <div className="ops-columns ops-columns-2-1">
        <section className="card">
          <h3>ID Card Preview</h3>
          <CardPreview design={shown} schoolName={school?.name} logo={school?.logo_url} sample={sample} />
          <button type="button" className="btn btn-secondary" onClick={() => setEditing(design)}>
            🎨 Customize Template
          </button>
        </section>
        <section className="card">
          <h3>Print Configurations</h3>
          <h4>Student Cards</h4>
          <div className="form-grid">
            <label>
              Filter by Class
              <select value={form} onChange={(e) => setForm(e.target.value)}>
                <option value="all">All Classes</option>
                {['1', '2', '3', '4'].map((f) => (
                  <option key={f} value={f}>
                    Form {f}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Stream
              <select value={stream} onChange={(e) => setStream(e.target.value)}>
                <option value="all">All Streams</option>
                {streams.map((s) => (
                  <option key={s.id} value={s.name}>
                    {s.name}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <button
            type="button"
            className="btn btn-primary"
            disabled={generating}
            onClick={() => generate(() => DownloadPDF('/edu/api/v1/id-cards/generate', { form, stream }, studentCardsFile(form, stream)))}
          >
            {generating ? 'Generating...' : '🖨️ Generate Student PDFs'}
          </button>
          <hr />
          <h4>Staff Cards</h4>
          <button
            type="button"
            className="btn btn-primary"
            disabled={generating}
            onClick={() => generate(() => DownloadPDF('/edu/api/v1/id-cards/generate-staff', null, 'Staff_IDs.pdf'))}
          >
            {generating ? 'Generating...' : '🖨️ Generate Staff PDFs'}
          </button>
        </section>
      </div>

      <Dialog
        open={editing !== null}
        onClose={() => setEditing(null)}
        title="ID Card Template"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setEditing(null)}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={saving} onClick={saveTemplate}>
              {saving ? 'Saving...' : 'Save Template'}
            </button>
          </>
        }
      >
        {editing && (
          <div className="form-grid">
            {(
              [
                ['header_bg', 'Header BG'],
                ['header_text', 'Header Text'],
                ['accent_color', 'Accent (Footer)'],
                ['card_bg', 'Card BG'],
              ] as const
            ).map(([key, label]) => (
              <label key={key}>
                {label}
                <input type="color" value={editing[key]} onChange={(e) => setEditing({ ...editing, [key]: e.target.value })} />
              </label>
            ))}
            <label>
              Font Size
              <select value={editing.font_size} onChange={(e) => setEditing({ ...editing, font_size: e.target.value })}>
                <option value="small">Small</option>
                <option value="medium">Medium</option>
                <option value="large">Large</option>
              </select>
            </label>
            {(
              [
                ['show_school_name', 'School Name'],
                ['show_photo', 'Photo'],
                ['show_qr', 'QR Code'],
                ['show_footer', 'Footer'],
              ] as const
            ).map(([key, label]) => (
              <label key={key} className="checkbox">
                <input type="checkbox" checked={editing[key]} onChange={(e) => setEditing({ ...editing, [key]: e.target.checked })} />
                {label}
              </label>
            ))}
          </div>
        )}
      </Dialog>
    </PageFrame>
  );
}

interface PreviewProps {
  design: CardDesign;
  schoolName?: string;
  logo?: string;
  sample: { name: string; admission_number: string; form: number; stream: string };
}

export function CardPreview({ design, schoolName, logo, sample }: PreviewProps) {
  return (
    <div className="ops-card-preview" data-testid="card-preview" style={{ background: design.card_bg }}>
      {design.show_school_name && (
        <div className="ops-card-header" data-testid="card-header" style={{ background: design.header_bg, color: design.header_text }}>
          {logo ? (
            <img className="ops-card-logo" src={logo} alt="" />
          ) : (
            <span className="ops-card-star" style={{ color: design.header_bg }}>
              ★
            </span>
          )}
          <span>{(schoolName || 'CORVALEN HIGH').toUpperCase()}</span>
        </div>
      )}
      <div className="ops-card-body" style={{ marginTop: design.show_school_name ? 0 : 10 }}>
        {design.show_photo && <div className="ops-card-photo">👤</div>}
        <div>
          <div style={{ fontSize: nameSize(design.font_size), fontWeight: 700 }}>{sample.name.toUpperCase()}</div>
          <div className="ops-small">STUDENT</div>
          <div className="ops-small">ID: {sample.admission_number}</div>
          <div className="ops-small">
            FORM {sample.form}
            {sample.stream}
          </div>
        </div>
      </div>
      {design.show_qr && <div className="ops-card-qr">📱</div>}
      {design.show_footer && <div className="ops-card-footer" style={{ background: design.accent_color }} />}
    </div>
  );
}

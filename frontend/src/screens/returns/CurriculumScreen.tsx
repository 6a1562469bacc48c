import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { ApplyCurriculum, GetCurriculumOverview } from '../../bridge';
import { errorMessage } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { readObject, readRaw, shown } from './readers';
import './returns.css';

interface Stage {
  key: string;
  name: string;
  grades?: { name: string }[];
  learning_areas?: unknown[];
}
interface Overview {
  version?: string;
  stages?: Stage[];
  pathways?: string[];
}

const RELIGIONS = [
  { value: 'cre', label: 'Christian (CRE)' },
  { value: 'ire', label: 'Islamic (IRE)' },
  { value: 'hre', label: 'Hindu (HRE)' },
];
const LANGUAGES = [
  { value: 'kiswahili', label: 'Kiswahili' },
  { value: 'ksl', label: 'Kenya Sign Language (KSL)' },
];

/** The result line of an application reply. */
export function applyResultLine(reply: unknown): { text: string; error: boolean } {
  const r = readObject(reply) ?? {};
  if (r.error !== undefined && r.error !== null && r.error !== '') return { text: shown(r.error), error: true };
  let text = shown(r.message) || 'Curriculum applied';
  if (r.classes !== undefined && r.classes !== null)
    text += ` — ${shown(r.classes)} classes, ${shown(r.subjects)} subjects, ${shown(r.links)} links created (existing items kept).`;
  return { text, error: false };
}

export function CurriculumScreen() {
  const [overview, setOverview] = useState<Overview | null>(null);
  const [loading, setLoading] = useState(true);
  const [stages, setStages] = useState<string[]>([]);
  const [pathways, setPathways] = useState<string[]>([]);
  const [religion, setReligion] = useState('cre');
  const [language, setLanguage] = useState('kiswahili');
  const [indigenous, setIndigenous] = useState(false);
  const [optionals, setOptionals] = useState(false);
  const [applying, setApplying] = useState(false);
  const [result, setResult] = useState<{ text: string; error: boolean } | null>(null);

  useEffect(() => {
    GetCurriculumOverview()
      .then((reply) => setOverview((readObject(reply) as Overview | null) ?? null))
      .catch((err) => console.error('Failed to load the curriculum', err))
      .finally(() => setLoading(false));
  }, []);

  const toggle = (list: string[], set: (v: string[]) => void, item: string) =>
    set(list.includes(item) ? list.filter((x) => x !== item) : [...list, item]);

  const apply = async () => {
    if (stages.length === 0) {
      setResult({ text: 'Select at least one education level', error: true });
      return;
    }
    setApplying(true);
    setResult(null);
    try {
      const reply = await ApplyCurriculum({
        stages, re_choice: religion, lang_choice: language, include_indigenous: indigenous, include_optionals: optionals, pathways,
      });
      setResult(applyResultLine(readRaw(reply)));
    } catch (err) {
      setResult({ text: errorMessage(err, 'Failed to apply curriculum'), error: true });
    } finally {
      setApplying(false);
    }
  };

  const breadcrumb = [{ label: 'Dashboard', to: '/dashboard' }, { label: 'Curriculum' }];
  if (loading) {
    return (
      <PageFrame title="Curriculum">
        <LoadingIndicator />
      </PageFrame>
    );
  }
  return (
    <PageFrame title="Curriculum" breadcrumb={breadcrumb} actions={<Link to="/subjects" className="btn btn-secondary">View subjects</Link>}>
      <p className="muted">
        Pick the levels your school offers and we’ll auto-create the CBC classes &amp; subjects — no manual entry.
        {overview?.version ? ` (${overview.version})` : ''}
      </p>
      <section className="card returns-section">
        <h3>1. Education levels offered</h3>
        {(overview?.stages ?? []).map((stage) => (
          <label key={stage.key} className="returns-check">
            <input type="checkbox" checked={stages.includes(stage.key)} onChange={() => toggle(stages, setStages, stage.key)} />
            <strong>{stage.name}</strong>
            <span className="muted"> {(stage.grades ?? []).map((g) => g.name).join(' · ')}</span>
            <span className="muted"> {(stage.learning_areas ?? []).length} learning areas</span>
          </label>
        ))}
      </section>
      <section className="card returns-section">
        <h3>2. Religious Education</h3>
        {RELIGIONS.map((r) => (
          <label key={r.value} className="returns-check">
            <input type="radio" name="re_choice" checked={religion === r.value} onChange={() => setReligion(r.value)} /> {r.label}
          </label>
        ))}
        <h3>3. Language</h3>
        {LANGUAGES.map((l) => (
          <label key={l.value} className="returns-check">
            <input type="radio" name="lang_choice" checked={language === l.value} onChange={() => setLanguage(l.value)} /> {l.label}
          </label>
        ))}
        <label className="returns-check">
          <input type="checkbox" checked={indigenous} onChange={(e) => setIndigenous(e.target.checked)} /> Include Indigenous Language (lower primary)
        </label>
        <h3>4. Options</h3>
        <label className="returns-check">
          <input type="checkbox" checked={optionals} onChange={(e) => setOptionals(e.target.checked)} /> Include optional learning areas
        </label>
        <h3>
          5. Senior School pathways <span className="muted">(only used if you offer Senior School)</span>
        </h3>
        {(overview?.pathways ?? []).map((p) => (
          <label key={p} className="returns-check">
            <input type="checkbox" checked={pathways.includes(p)} onChange={() => toggle(pathways, setPathways, p)} /> {p}
          </label>
        ))}
      </section>
      <footer className="card returns-section">
        <p>
          <strong>ℹ️</strong> This creates the grade classes, subjects and class–subject links per the rationalised CBC designs (lesson
          allocations included). <strong>Existing items are kept</strong> — you can edit or add to everything afterward. Verify against the
          official KICD designs.
        </p>
        <button type="button" className="btn btn-primary" disabled={applying} onClick={apply}>
          {applying ? 'Applying...' : '✨ Apply curriculum'}
        </button>
        {result && (
          <p className={`alert-box ${result.error ? 'alert-danger' : 'alert-success'}`} role="status">
            {result.text}
          </p>
        )}
      </footer>
    </PageFrame>
  );
}

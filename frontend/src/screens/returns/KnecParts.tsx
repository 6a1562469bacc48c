// Pieces of the SBA grid shared by the KNEC-CBA screen and the regulatory overview.
import type { ReactNode } from 'react';
import type { KNECBand, KNECGridData } from '../../bridge';
import { Badge } from '../../components/Badge';

export function Readiness({ data, gradeName, term, year }: { data: KNECGridData; gradeName: string; term: string | number; year: string | number }) {
  const missing = data.missing_assess ?? [];
  return (
    <section className="card returns-section" aria-label="Upload readiness">
      <h3>
        Upload Readiness — {gradeName}, Term {term} {year}
      </h3>
      <div className="returns-readiness">
        <div>
          <h4>KNEC Centre Code</h4>
          {data.missing_center_code || !data.center_code ? (
            <>
              <Badge tone="warning">Not set</Badge> <a href="#/settings">Set it in Settings →</a>
            </>
          ) : (
            <strong>{data.center_code}</strong>
          )}
        </div>
        <div>
          <h4>Assessment Numbers</h4>
          {missing.length > 0 ? (
            <>
              <Badge tone="warning">{missing.length} missing</Badge>
              <p className="hint">{missing.join('; ')}</p>
            </>
          ) : (
            <span>All {data.students_total} set</span>
          )}
        </div>
        <div>
          <h4>SBA Scores Recorded</h4>
          <span>
            {data.scores_recorded} / {data.scores_expected} ({data.students_total} learners × {data.subject_count ?? 0} areas)
          </span>
        </div>
      </div>
    </section>
  );
}

export function BandLegend({ bands }: { bands: KNECBand[] }) {
  return (
    <div className="returns-legend" aria-label="Achievement bands">
      {bands.map((b) => (
        <span key={b.code}>
          <strong>{b.code}</strong> {b.label} ({b.min_percent}–{b.max_percent}%)
        </span>
      ))}
    </div>
  );
}

/** One learner's line of the SBA grid: who, the score being typed and its achievement. */
export function SbaScoreRow({ row, value, onChange, achievement }: {
  row: KNECGridData['grid'][number];
  value: string | number;
  onChange: (value: string) => void;
  achievement: ReactNode;
}) {
  return (
    <tr>
      <td>{row.name}</td>
      <td>{row.admission_no}</td>
      <td className={row.assessment_no ? '' : 'returns-missing'}>{row.assessment_no || '— missing —'}</td>
      <td>
        <input
          className="returns-score"
          type="number"
          min={0}
          max={100}
          step={1}
          placeholder="0-100"
          aria-label={`SBA score of ${row.name}`}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
      </td>
      <td>{achievement}</td>
    </tr>
  );
}

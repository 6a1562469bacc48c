import { useState } from 'react';
import { DeleteExamConfig, UpdateExamConfigs } from '../../bridge';
import { askConfirm, errorMessage } from '../../components/feedback';
import { examCode, newExamRow, numberOr, weightMismatch } from './rules';
import type { ExamConfig } from '../../bridge';

interface Props {
  rows: ExamConfig[];
  setRows: (update: (rows: ExamConfig[]) => ExamConfig[]) => void;
  reload: () => Promise<void>;
  notify: (text: string, ms: number) => void;
}

export function ExamConfigCard({ rows, setRows, reload, notify }: Props) {
  const [saving, setSaving] = useState(false);
  const change = (index: number, patch: Partial<ExamConfig>) => setRows((all) => all.map((r, i) => (i === index ? { ...r, ...patch } : r)));

  const remove = async (index: number) => {
    const row = rows[index];
    if (row.id > 0) {
      if (!askConfirm('Delete this exam configuration? This will NOT delete existing marks.')) return;
      try {
        await DeleteExamConfig(row.id);
      } catch (err) {
        notify(`Failed to delete: ${errorMessage(err, '')}`, 0);
        return;
      }
      notify('✓ Exam configuration deleted', 3000);
    }
    setRows((all) => all.filter((r) => r !== row));
  };

  const save = async () => {
    const sum = weightMismatch(rows);
    if (
      sum !== null &&
      !askConfirm(`Warning: The total weight of exams contributing to the aggregate is ${sum}%, not 100%. Are you sure you want to save?`)
    ) {
      return;
    }
    setSaving(true);
    try {
      await UpdateExamConfigs(rows.map((r) => ({ ...r })));
      notify('✓ Exam configurations saved successfully', 3000);
      await reload();
    } catch (err) {
      notify(`Failed to save exam configs: ${errorMessage(err, '')}`, 0);
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="card exam-config">
      <div className="section-title-row">
        <h3>Exam Configuration</h3>
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => setRows((all) => [...all, newExamRow(all)])}>
          + Add Exam
        </button>
      </div>
      <p className="muted">Configure exams, their maximum marks (out of), weights, and whether they contribute to the aggregate grade.</p>
      {rows.length === 0 ? (
        <p className="muted">No exams configured. Click "Add Exam" to get started.</p>
      ) : (
        <table className="data-table">
          <thead>
            <tr>
              <th>Exam Name</th>
              <th>Code</th>
              <th>Max Marks</th>
              <th>Weight %</th>
              <th>Aggregate?</th>
              <th>Sort</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i}>
                <td>
                  <input aria-label="Exam Name" placeholder="New Exam" value={r.name} onChange={(e) => change(i, { name: e.target.value, code: examCode(e.target.value) })} />
                </td>
                <td>
                  <input aria-label="Code" readOnly value={r.code} />
                </td>
                <td>
                  <input aria-label="Max Marks" type="number" min={1} max={1000} value={r.out_of} onChange={(e) => change(i, { out_of: numberOr(e.target.value, 100) })} />
                </td>
                <td>
                  <input aria-label="Weight %" type="number" min={0} max={100} step={0.5} value={r.weight} onChange={(e) => change(i, { weight: numberOr(e.target.value, 0) })} />
                </td>
                <td>
                  <label className="checkbox inline">
                    <input type="checkbox" checked={r.calculate_aggregate} onChange={(e) => change(i, { calculate_aggregate: e.target.checked })} /> Yes
                  </label>
                </td>
                <td>
                  <input aria-label="Sort" type="number" step={1} value={r.sort_order} onChange={(e) => change(i, { sort_order: numberOr(e.target.value, 0, true) })} />
                </td>
                <td>
                  <button type="button" className="icon-button" aria-label="Remove exam" onClick={() => remove(i)}>
                    ✕
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="button-row form-buttons">
        <button type="button" className="btn btn-primary" disabled={saving} onClick={save}>
          {saving ? 'Saving...' : 'Save Exam Configuration'}
        </button>
      </div>
    </section>
  );
}

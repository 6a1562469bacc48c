import { useState } from 'react';
import { ExportFeeReconciliationCSV, ListFeeReconciliation } from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { errorMessage, showAlert } from '../../components/feedback';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { localMonthStart, localToday, methodLabel, offerDownload, wholeKES } from './format';
import './fees.css';

const dash = (value: number) => (value > 0 ? wholeKES(value) : '—');

export function ReconciliationScreen() {
  // Both ends in the user's own calendar: a UTC end date can fall before the
  // start on the first of the month.
  const [from, setFrom] = useState(() => localMonthStart());
  const [to, setTo] = useState(() => localToday());
  const [dismissed, setDismissed] = useState('');
  const { data: report, loading, error, reload } = useLoad(() => ListFeeReconciliation(from, to), [from, to]);
  const shownError = error && error !== dismissed ? error : '';

  const exportCSV = async () => {
    try {
      const result = await ExportFeeReconciliationCSV(from, to);
      if (!result?.csv) return;
      offerDownload(result.csv, result.filename || `fee_reconciliation_${from}_${to}.csv`);
    } catch (err) {
      showAlert(errorMessage(err, 'Failed to export CSV'));
    }
  };

  return (
    <PageFrame
      title="Daily Fee Reconciliation"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'Fee Reconciliation' }]}
      actions={
        <button type="button" className="btn btn-secondary" onClick={exportCSV}>
          📥 Export CSV
        </button>
      }
    >
      {shownError && (
        <div className="alert-box alert-danger fees-error-line">
          <span>{shownError || 'Failed to load reconciliation data'}</span>
          <button type="button" className="dialog-close" aria-label="Dismiss" onClick={() => setDismissed(error ?? '')}>
            ✕
          </button>
        </div>
      )}

      <div className="card fees-range">
        <label>
          From
          <input type="date" value={from} onChange={(e) => setFrom(e.target.value)} />
        </label>
        <label>
          To
          <input type="date" value={to} onChange={(e) => setTo(e.target.value)} />
        </label>
        <button type="button" className="btn btn-primary" onClick={() => void reload()}>
          Apply
        </button>
        <button
          type="button"
          className="btn btn-secondary"
          onClick={() => {
            setFrom(localMonthStart());
            setTo(localToday());
          }}
        >
          Reset to current month
        </button>
      </div>

      {loading ? (
        <LoadingIndicator />
      ) : !report ? (
        <EmptyState icon="📊" title="No data" message="Could not load reconciliation data." />
      ) : (
        <>
          <div className="stat-grid">
            <Figure label="Collected (Period)" value={`KES ${wholeKES(report.period_total_collected)}`} note={`${report.period_payment_count} transactions`} good />
            <Figure label="Invoiced (Period)" value={`KES ${wholeKES(report.inv_total_invoiced)}`} note={`${report.inv_count} invoices issued`} />
            <Figure label="Period Balance Due" value={`KES ${wholeKES(report.inv_total_balance)}`} note="From period invoices" />
            <Figure label="All-Time Outstanding" value={`KES ${wholeKES(report.total_outstanding)}`} note="Cumulative unpaid" />
          </div>

          {(report.method_breakdown ?? []).length > 0 && (
            <div className="card">
              <h3>
                Collection by Payment Method — {from} to {to}
              </h3>
              <div className="method-tiles">
                {(report.method_breakdown ?? []).map((m, i) => (
                  <div key={`${m.payment_method}-${i}`} className="method-tile">
                    <div className="muted small">{methodLabel(m.payment_method).toUpperCase()}</div>
                    <strong>KES {wholeKES(m.total)}</strong>
                  </div>
                ))}
              </div>
            </div>
          )}

          <div className="card table-card">
            <h3>
              Daily Collection Detail <span className="muted small">{from} → {to}</span>
            </h3>
            {(report.daily_rows ?? []).length === 0 ? (
              <p className="muted">No payments recorded in this period.</p>
            ) : (
              <table className="data-table fees-daily">
                <thead>
                  <tr>
                    <th>Date</th>
                    <th className="num">Transactions</th>
                    <th className="num">Cash</th>
                    <th className="num">M-Pesa</th>
                    <th className="num">Bank Transfer</th>
                    <th className="num">Cheque</th>
                    <th className="num">Other</th>
                    <th className="num">Total (KES)</th>
                  </tr>
                </thead>
                <tbody>
                  {(report.daily_rows ?? []).map((r) => (
                    <tr key={r.date}>
                      <td>{r.date}</td>
                      <td className="num">{r.payment_count}</td>
                      <td className="num">{dash(r.cash_amount)}</td>
                      <td className="num">{dash(r.mpesa_amount)}</td>
                      <td className="num">{dash(r.bank_amount)}</td>
                      <td className="num">{dash(r.cheque_amount)}</td>
                      <td className="num">{dash(r.other_amount)}</td>
                      <td className="num money-paid">{wholeKES(r.total_collected)}</td>
                    </tr>
                  ))}
                </tbody>
                <tfoot>
                  <tr>
                    <td>TOTAL</td>
                    <td className="num">{report.period_payment_count}</td>
                    <td />
                    <td />
                    <td />
                    <td />
                    <td />
                    <td className="num">KES {wholeKES(report.period_total_collected)}</td>
                  </tr>
                </tfoot>
              </table>
            )}
          </div>
        </>
      )}
    </PageFrame>
  );
}

function Figure({ label, value, note, good }: { label: string; value: string; note: string; good?: boolean }) {
  return (
    <div className="card stat-card fees-figure">
      <div>
        <div className="stat-label">{label}</div>
        <div className={`stat-value${good ? ' money-paid' : ''}`}>{value}</div>
        <div className="muted small">{note}</div>
      </div>
    </div>
  );
}

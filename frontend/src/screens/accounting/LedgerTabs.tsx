// The ledger side of the Accounting screen: overview, chart of accounts, fee
// set-up, journal, statements and the audit list.
import { useState } from 'react';
import { CloseFinancialYear, CreateAccount, RecalculateBalances, ReverseJournalEntry } from '../../bridge';
import type { Account, AccountingSummary, AuditLogResponse, FeeCategory, FeeStructure, JournalEntry, StatementAccount } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { EmptyState } from '../../components/EmptyState';
import { askConfirm, errorMessage, showAlert } from '../../components/feedback';
import type { Reports, Tab } from './AccountingScreen';
import { decimal, money, shortDate, StatusBadge } from './formats';
import { JournalEntryDialog } from './JournalEntryDialog';

export interface WriteProps {
  reload: () => void;
  canCreate: boolean;
  canEdit: boolean;
}

/** Runs a write; a failure shows its error in an alert box and keeps the dialog. */
export async function attempt(write: () => Promise<unknown>, done: () => void, fallback = 'Failed'): Promise<void> {
  try {
    await write();
    done();
  } catch (err) {
    showAlert(errorMessage(err, fallback));
  }
}

function Metric({ label, value, caption, icon }: { label: string; value: number | undefined; caption: string; icon: string }) {
  return (
    <div className="card acc-metric">
      <span className="acc-metric-icon">{icon}</span>
      <div>
        <div className="muted">{label}</div>
        <div className="acc-metric-value">{money(value)}</div>
        <small className="muted">{caption}</small>
      </div>
    </div>
  );
}

export function OverviewTab(props: { summary: AccountingSummary | undefined; onTab: (tab: Tab) => void; onReceive: () => void; canCreate: boolean }) {
  const s = props.summary;
  const net = (s?.total_income ?? 0) - (s?.total_expenses ?? 0);
  return (
    <>
      <div className="acc-metrics">
        <Metric label="Cash Position" value={s?.cash_position} caption="Available liquidity" icon="💰" />
        <Metric label="Total Income" value={s?.total_income} caption="Revenue this period" icon="📈" />
        <Metric label="Total Expenses" value={s?.total_expenses} caption="Operational costs" icon="💸" />
        <Metric label="Outstanding" value={s?.invoices_balance} caption="Unpaid invoices" icon="🧾" />
      </div>
      <div className="acc-two">
        <div className="card">
          <h3>⚡ Quick Actions</h3>
          <div className="acc-quick">
            <button type="button" className="btn btn-secondary" onClick={() => props.onTab('invoices')}>🧾 View Invoices</button>
            <button type="button" className="btn btn-secondary" onClick={() => props.onTab('payments')}>💵 View Payments</button>
            <button type="button" className="btn btn-secondary" onClick={() => props.onTab('expenses')}>💸 View Expenses</button>
            <button type="button" className="btn btn-secondary" onClick={() => props.onTab('reports')}>📊 Financial Reports</button>
            {props.canCreate && (
              <button type="button" className="btn btn-primary acc-wide" onClick={props.onReceive}>➕ Receive New Payment</button>
            )}
          </div>
        </div>
        <div className="card">
          <h3>🏛 Financial Snapshot</h3>
          <dl className="acc-snapshot">
            <dt>Total Assets</dt>
            <dd>{money(s?.total_asset)}</dd>
            <dt>Total Liabilities</dt>
            <dd>{money(s?.total_liability)}</dd>
            <dt>Equity</dt>
            <dd>{money(s?.total_equity)}</dd>
            <dt className="acc-net">Net Position</dt>
            <dd className="acc-net text-success">{money(net)}</dd>
          </dl>
        </div>
      </div>
    </>
  );
}

const ACCOUNT_TYPES = ['asset', 'liability', 'equity', 'income', 'expense'];

export function AccountsTab({ accounts, reload, canCreate }: { accounts: Account[] } & WriteProps) {
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState({ code: '', name: '', type: 'asset', sub_type: '' });
  return (
    <div className="card table-card">
      <div className="acc-toolbar">
        <h3>Chart of Accounts</h3>
        {canCreate && <button type="button" className="btn btn-primary" onClick={() => setOpen(true)}>➕ Add Account</button>}
      </div>
      <table className="data-table">
        <thead>
          <tr><th>Code</th><th>Account Name</th><th>Type</th><th>Sub-Type</th><th>Balance</th><th>Status</th></tr>
        </thead>
        <tbody>
          {accounts.length === 0 && <tr><td colSpan={6}>No accounts found</td></tr>}
          {accounts.map((a) => (
            <tr key={a.id}>
              <td className="mono"><strong>{a.code}</strong></td>
              <td>{a.name}</td>
              <td><span className="badge badge-info">{a.type}</span></td>
              <td>{a.sub_type}</td>
              <td><strong>{money(a.balance)}</strong></td>
              <td><span className={`badge ${a.is_active ? 'badge-success' : 'badge-secondary'}`}>{a.is_active ? 'Active' : 'Inactive'}</span></td>
            </tr>
          ))}
        </tbody>
      </table>
      <Dialog
        open={open}
        onClose={() => setOpen(false)}
        title="New Account"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setOpen(false)}>Cancel</button>
            <button
              type="button"
              className="btn btn-primary"
              onClick={() => attempt(() => CreateAccount(form), () => { setOpen(false); reload(); })}
            >
              Save
            </button>
          </>
        }
      >
        <label>Account Code<input value={form.code} onChange={(e) => setForm({ ...form, code: e.target.value })} /></label>
        <label>Account Name<input value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} /></label>
        <label>
          Type
          <select value={form.type} onChange={(e) => setForm({ ...form, type: e.target.value })}>
            {ACCOUNT_TYPES.map((t) => <option key={t} value={t}>{t.charAt(0).toUpperCase() + t.slice(1)}</option>)}
          </select>
        </label>
        <label>Sub Type<input value={form.sub_type} placeholder="e.g. current_asset" onChange={(e) => setForm({ ...form, sub_type: e.target.value })} /></label>
      </Dialog>
    </div>
  );
}

export function FeeCategoriesTab({ categories }: { categories: FeeCategory[] }) {
  if (categories.length === 0)
    return <EmptyState icon="🏷" title="No fee categories" message="Create fee categories to define your invoicing structure" />;
  return (
    <div className="card table-card">
      <table className="data-table">
        <thead><tr><th>Name</th><th>Description</th><th>Linked Account</th><th>Status</th></tr></thead>
        <tbody>
          {categories.map((c) => (
            <tr key={c.id}>
              <td>{c.name}</td>
              <td>{c.description || '—'}</td>
              <td>{c.account?.code ? `${c.account.code} - ${c.account.name}` : '—'}</td>
              <td>{c.is_active ? <span className="text-success">Active</span> : <span className="muted">Inactive</span>}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function FeeStructuresTab({ structures }: { structures: FeeStructure[] }) {
  if (structures.length === 0)
    return <EmptyState icon="📐" title="No fee structures" message="Define fee amounts per category/form/term to enable invoice generation" />;
  return (
    <div className="card table-card">
      <table className="data-table">
        <thead><tr><th>Category</th><th>Class</th><th>Term</th><th>Year</th><th className="num">Amount</th><th>Optional</th></tr></thead>
        <tbody>
          {structures.map((f) => (
            <tr key={f.id}>
              <td>{f.fee_category?.name || '—'}</td>
              <td>Form {f.form}</td>
              <td>Term {f.term}</td>
              <td>{f.year}</td>
              <td className="num">{money(f.amount)}</td>
              <td>{f.is_optional ? '✅' : ''}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function JournalTab({ entries, accounts, reload, canCreate, canEdit }: { entries: JournalEntry[]; accounts: Account[] | undefined } & WriteProps) {
  const [open, setOpen] = useState(false);
  const reverse = (e: JournalEntry) => {
    if (!askConfirm(`Reverse entry ${e.entry_number}? A mirror entry will be posted.`)) return;
    void attempt(() => ReverseJournalEntry(e.id), reload);
  };
  return (
    <>
      {canCreate && (
        <div className="acc-toolbar">
          <span />
          <button type="button" className="btn btn-primary" onClick={() => setOpen(true)}>📝 Post Manual Entry</button>
        </div>
      )}
      {entries.length === 0 ? (
        <EmptyState icon="📝" title="No journal entries" message="Journal entries will appear here when transactions are posted" />
      ) : (
        <div className="card table-card">
          <table className="data-table">
            <thead><tr><th>Entry #</th><th>Date</th><th>Description</th><th>Source</th><th>Lines</th><th>Status</th>{canEdit && <th />}</tr></thead>
            <tbody>
              {entries.map((e) => (
                <tr key={e.id}>
                  <td className="mono accent">{e.entry_number}</td>
                  <td>{shortDate(e.date)}</td>
                  <td className="ellipsis" style={{ maxWidth: 300 }}>{e.description}</td>
                  <td><StatusBadge status={e.source_type || 'manual'} /></td>
                  <td>{e.lines?.length ?? 0}</td>
                  <td>{e.is_reversed ? <span className="text-danger">Reversed</span> : <span className="text-success">Active</span>}</td>
                  {canEdit && (
                    <td>
                      {!e.is_reversed && !e.reverses_id && (e.source_type === 'manual' || e.source_type === 'expense') && (
                        <button type="button" className="btn btn-secondary btn-sm" onClick={() => reverse(e)}>↩ Reverse</button>
                      )}
                    </td>
                  )}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {open && (
        <JournalEntryDialog
          accounts={accounts}
          onClose={() => setOpen(false)}
          onSaved={() => {
            setOpen(false);
            reload();
          }}
        />
      )}
    </>
  );
}

function StatementLines({ rows }: { rows: StatementAccount[] | undefined }) {
  return (
    <>
      {(rows ?? []).map((a) => (
        <div key={`${a.id}-${a.name}`} className="acc-stmt-line">
          <span>{a.code ? `${a.code} — ${a.name}` : a.name}</span>
          <span>{money(a.balance)}</span>
        </div>
      ))}
    </>
  );
}

type Statement = 'trial' | 'income' | 'balance';

export function ReportsTab({ reports, reload, canEdit }: { reports: Reports | undefined } & WriteProps) {
  const [active, setActive] = useState<Statement>('trial');
  const [closing, setClosing] = useState(false);
  const [year, setYear] = useState(String(new Date().getFullYear()));
  const [term, setTerm] = useState('0');
  const recalculate = () => {
    if (!askConfirm('This will rebuild all account balances from journal entries. Continue?')) return;
    void attempt(RecalculateBalances, () => {
      showAlert('Balances recalculated');
      setActive('trial');
      reload();
    });
  };
  const closeYear = () => {
    const y = Math.trunc(decimal(year));
    const t = Math.trunc(decimal(term));
    if (!askConfirm(`Are you sure you want to close the financial year ${y}${t > 0 ? ` Term ${t}` : ''}? This cannot be undone.`)) return;
    void attempt(() => CloseFinancialYear({ year: y, term: t }), () => {
      setClosing(false);
      showAlert('Year closed');
      reload();
    });
  };
  const tb = reports?.trial;
  const is = reports?.income;
  const bs = reports?.balance;
  return (
    <>
      <div className="acc-toolbar">
        <div className="acc-seg">
          {(
            [
              ['trial', 'Trial Balance'],
              ['income', 'Income Statement'],
              ['balance', 'Balance Sheet'],
            ] as const
          ).map(([key, label]) => (
            <button key={key} type="button" className={`btn ${active === key ? 'btn-primary' : 'btn-secondary'}`} onClick={() => setActive(key)}>
              {label}
            </button>
          ))}
        </div>
        {canEdit && (
          <div className="acc-seg">
            <button type="button" className="btn btn-secondary" title="Rebuild all account balances from journal entries" onClick={recalculate}>🔄 Recalculate</button>
            <button type="button" className="btn btn-secondary" onClick={() => setClosing(true)}>📅 Close Year</button>
          </div>
        )}
      </div>
      {active === 'trial' && (
        <div className="card table-card">
          <div className="acc-toolbar">
            <h3>Trial Balance</h3>
            {tb?.balanced ? <span className="text-success">✅ Balanced</span> : <span className="text-danger">⚠ Unbalanced</span>}
          </div>
          <table className="data-table">
            <thead><tr><th>Code</th><th>Account</th><th>Type</th><th className="num">Debit</th><th className="num">Credit</th></tr></thead>
            <tbody>
              {(tb?.rows ?? []).map((r) => (
                <tr key={r.account_id}>
                  <td className="mono">{r.code}</td>
                  <td>{r.name}</td>
                  <td><StatusBadge status={r.type} /></td>
                  <td className="num">{r.debit ? money(r.debit) : ''}</td>
                  <td className="num">{r.credit ? money(r.credit) : ''}</td>
                </tr>
              ))}
              <tr className="acc-total">
                <td colSpan={3}>TOTALS</td>
                <td className="num">{money(tb?.total_debit)}</td>
                <td className="num">{money(tb?.total_credit)}</td>
              </tr>
            </tbody>
          </table>
        </div>
      )}
      {active === 'income' && (
        <div className="card acc-stmt">
          <h3>Income Statement (Profit &amp; Loss)</h3>
          <h4 className="text-success">INCOME</h4>
          <StatementLines rows={is?.income_accounts} />
          <div className="acc-stmt-line acc-total"><span>Total Income</span><span>{money(is?.total_income)}</span></div>
          <h4 className="text-danger">EXPENSES</h4>
          <StatementLines rows={is?.expense_accounts} />
          <div className="acc-stmt-line acc-total"><span>Total Expenses</span><span>{money(is?.total_expenses)}</span></div>
          <div className={`acc-stmt-line acc-total ${(is?.net_income ?? 0) >= 0 ? 'text-success' : 'text-danger'}`}>
            <span>Net Income</span><span>{money(is?.net_income)}</span>
          </div>
        </div>
      )}
      {active === 'balance' && (
        <div className="card acc-stmt">
          <h3>Balance Sheet</h3>
          {(
            [
              ['ASSETS', 'Total Assets', bs?.assets, bs?.total_assets, 'accent'],
              ['LIABILITIES', 'Total Liabilities', bs?.liabilities, bs?.total_liabilities, 'text-warning'],
              ['EQUITY', 'Total Equity', bs?.equity, bs?.total_equity, 'text-success'],
            ] as const
          ).map(([heading, total, rows, sum, tone]) => (
            <section key={heading}>
              <h4 className={tone}>{heading}</h4>
              <StatementLines rows={rows} />
              <div className="acc-stmt-line acc-total"><span>{total}</span><span>{money(sum)}</span></div>
            </section>
          ))}
        </div>
      )}
      <Dialog
        open={closing}
        onClose={() => setClosing(false)}
        title="Close Financial Year"
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setClosing(false)}>Cancel</button>
            <button type="button" className="btn btn-danger" onClick={closeYear}>Close Year</button>
          </>
        }
      >
        <p className="text-warning">⚠ This will zero all Income and Expense balances. Cannot be undone.</p>
        <label>Year<input type="number" value={year} onChange={(e) => setYear(e.target.value)} /></label>
        <label>Term (0 for full year)<input type="number" value={term} onChange={(e) => setTerm(e.target.value)} /></label>
      </Dialog>
    </>
  );
}

export function AuditTab({ reply }: { reply: AuditLogResponse | null }) {
  const logs = reply?.logs ?? [];
  if (logs.length === 0) return <EmptyState icon="🔍" title="No audit logs" message="Financial actions will be logged here" />;
  return (
    <div className="card table-card">
      <table className="data-table">
        <thead><tr><th>Time</th><th>User</th><th>Action</th><th>Entity</th><th>Details</th></tr></thead>
        <tbody>
          {logs.map((l) => (
            <tr key={l.id}>
              <td>{shortDate(l.created_at)}</td>
              <td>{l.staff_name || '—'}</td>
              <td><StatusBadge status={l.action} /></td>
              <td>{l.entity_type} #{l.entity_id}</td>
              <td className="ellipsis" style={{ maxWidth: 300 }}>{l.details}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}


// The bursar's view of the books: eleven tabs, each loaded from the server
// when it is opened or refreshed. The client computes no balance.
import { useEffect, useState } from 'react';
import {
  GetAccountingSummary,
  GetBalanceSheet,
  GetIncomeStatement,
  GetTrialBalance,
  ListAccounts,
  ListAccountingPayments,
  ListAuditLogs,
  ListBankTransactions,
  ListExpenses,
  ListFeeCategoriesLocal,
  ListFeeStructures,
  ListInvoices,
  ListJournalEntries,
} from '../../bridge';
import type {
  Account,
  AccountingSummary,
  AuditLogResponse,
  BalanceSheet,
  BankTransaction,
  Expense,
  FeeCategory,
  FeeStructure,
  IncomeStatement,
  Invoice,
  JournalEntry,
  Payment,
  TrialBalance,
} from '../../bridge';
import { LoadingIndicator } from '../../components/Loading';
import { PageFrame } from '../../components/PageFrame';
import { useLoad } from '../../components/useLoad';
import { useSession } from '../../session/SessionContext';
import { AccountsTab, AuditTab, FeeCategoriesTab, FeeStructuresTab, JournalTab, OverviewTab, ReportsTab } from './LedgerTabs';
import { BankTab, ExpensesTab, InvoicesTab, PaymentsTab } from './ReceivablesTabs';
import { ReceivePaymentDialog } from './ReceivePaymentDialog';
import './accounting.css';

export const TABS = [
  ['overview', 'Overview', '📊'],
  ['accounts', 'Accounts', '📋'],
  ['fee_cats', 'Fee Categories', '🏷'],
  ['fee_structs', 'Fee Structures', '📐'],
  ['journal', 'Journal', '📝'],
  ['invoices', 'Invoices', '🧾'],
  ['payments', 'Payments', '💵'],
  ['expenses', 'Expenses', '💸'],
  ['bank', 'Bank Recon', '🏦'],
  ['reports', 'Reports', '📈'],
  ['audit', 'Audit', '🔍'],
] as const;
export type Tab = (typeof TABS)[number][0];

export interface Reports {
  trial: TrialBalance;
  income: IncomeStatement;
  balance: BalanceSheet;
}

/** What each tab shows, as last loaded. */
export interface TabData {
  overview?: AccountingSummary;
  accounts?: Account[];
  fee_cats?: FeeCategory[];
  fee_structs?: FeeStructure[];
  journal?: JournalEntry[];
  invoices?: Invoice[];
  payments?: Payment[];
  expenses?: Expense[];
  bank?: BankTransaction[];
  reports?: Reports;
  audit?: AuditLogResponse | null;
}

// One load per tab, as the table of calls says.
const loaders: { [K in Tab]: () => Promise<TabData[K]> } = {
  overview: () => GetAccountingSummary(),
  accounts: () => ListAccounts(),
  fee_cats: () => ListFeeCategoriesLocal(),
  fee_structs: () => ListFeeStructures(),
  journal: () => ListJournalEntries(),
  invoices: () => ListInvoices('all'),
  payments: () => ListAccountingPayments(),
  expenses: () => ListExpenses('all'),
  bank: () => ListBankTransactions('false'),
  reports: async () => {
    const [trial, income, balance] = await Promise.all([GetTrialBalance(), GetIncomeStatement(), GetBalanceSheet()]);
    return { trial, income, balance };
  },
  audit: () => ListAuditLogs('', '', '', '', '', '', 0),
};

export function AccountingScreen() {
  const { hasPermission } = useSession();
  const [tab, setTab] = useState<Tab>('overview');
  const [refresh, setRefresh] = useState(0);
  const [shown, setShown] = useState<TabData>({});
  const [paying, setPaying] = useState(false);
  const [categories, setCategories] = useState<FeeCategory[]>([]);

  const load = useLoad(async () => ({ tab, data: await loaders[tab]() }), [tab, refresh]);
  useEffect(() => {
    if (load.data) setShown((prev) => ({ ...prev, [load.data!.tab]: load.data!.data }));
  }, [load.data]);
  useEffect(() => {
    if (load.error !== null) console.error('[Accounting]', load.error);
  }, [load.error]);
  useEffect(() => {
    if (tab === 'invoices' && categories.length === 0) ListFeeCategoriesLocal().then(setCategories, () => undefined);
  }, [tab, categories.length]);

  const reload = () => setRefresh((n) => n + 1);
  const canCreate = hasPermission('fees', 'create');
  const canEdit = hasPermission('fees', 'edit');
  const props = { reload, canCreate, canEdit };

  const body = () => {
    switch (tab) {
      case 'overview':
        return <OverviewTab summary={shown.overview} onTab={setTab} onReceive={() => setPaying(true)} canCreate={canCreate} />;
      case 'accounts':
        return <AccountsTab accounts={shown.accounts ?? []} {...props} />;
      case 'fee_cats':
        return <FeeCategoriesTab categories={shown.fee_cats ?? []} />;
      case 'fee_structs':
        return <FeeStructuresTab structures={shown.fee_structs ?? []} />;
      case 'journal':
        return <JournalTab entries={shown.journal ?? []} accounts={shown.accounts} {...props} />;
      case 'invoices':
        return <InvoicesTab invoices={shown.invoices ?? []} categories={categories} {...props} />;
      case 'payments':
        return <PaymentsTab payments={shown.payments ?? []} onReceive={() => setPaying(true)} {...props} />;
      case 'expenses':
        return <ExpensesTab expenses={shown.expenses ?? []} {...props} />;
      case 'bank':
        return <BankTab lines={shown.bank ?? []} {...props} />;
      case 'reports':
        return <ReportsTab reports={shown.reports} {...props} />;
      case 'audit':
        return <AuditTab reply={shown.audit ?? null} />;
    }
  };

  return (
    <PageFrame
      title="Accounting"
      breadcrumb={[{ label: 'Dashboard', to: '/dashboard' }, { label: 'General Ledger' }]}
      actions={
        <button type="button" className="btn btn-secondary" onClick={reload}>
          ↻ Refresh
        </button>
      }
    >
      <div className="acc-tabs" role="tablist">
        {TABS.map(([key, label, icon]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            className={`acc-tab${tab === key ? ' active' : ''}`}
            onClick={() => {
              setTab(key);
              reload();
            }}
          >
            {icon} {label}
          </button>
        ))}
      </div>
      {load.loading ? <LoadingIndicator /> : body()}
      {paying && (
        <ReceivePaymentDialog
          accounts={shown.accounts ?? []}
          onClose={() => setPaying(false)}
          onSaved={() => {
            setPaying(false);
            reload();
          }}
        />
      )}
    </PageFrame>
  );
}

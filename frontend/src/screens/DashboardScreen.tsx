import { EmptyState } from '../components/EmptyState';
import { PageFrame } from '../components/PageFrame';
import { useSession } from '../session/SessionContext';

export function DashboardScreen() {
  const { school } = useSession();
  return (
    <PageFrame title={`Dashboard — ${school?.name || 'Corvalen 360'}`} breadcrumb={[{ label: 'Dashboard' }]}>
      <EmptyState icon="📊" title="Dashboard is coming soon" message="Head counts, quick modules and live panels will show here." />
    </PageFrame>
  );
}

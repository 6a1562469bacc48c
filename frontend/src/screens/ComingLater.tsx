import { EmptyState } from '../components/EmptyState';
import { PageFrame } from '../components/PageFrame';

/** The frame of a screen that a later release fills in. */
export function ComingLater({ title }: { title: string }) {
  return (
    <PageFrame title={title}>
      <EmptyState icon="🚧" title={`${title} is coming soon`} message="This screen is not available in this version yet." />
    </PageFrame>
  );
}

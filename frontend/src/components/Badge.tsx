import type { ReactNode } from 'react';

export type BadgeTone = 'success' | 'danger' | 'warning' | 'info' | 'secondary';

export function Badge({ tone, children, small }: { tone: BadgeTone; children: ReactNode; small?: boolean }) {
  return <span className={`badge badge-${tone}${small ? ' badge-small' : ''}`}>{children}</span>;
}

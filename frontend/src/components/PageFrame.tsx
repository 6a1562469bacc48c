import { Fragment, type ReactNode } from 'react';
import { Link } from 'react-router';
import { UpdateBanner } from './UpdateBanner';

export interface Crumb {
  label: string;
  to?: string;
}

interface PageFrameProps {
  title: string;
  actions?: ReactNode;
  breadcrumb?: Crumb[];
  children: ReactNode;
}

/** Every screen draws exactly one frame, also while it loads. */
export function PageFrame({ title, actions, breadcrumb, children }: PageFrameProps) {
  return (
    <div className="page-frame">
      <UpdateBanner />
      <header className="top-bar">
        <h1 className="page-title">{title}</h1>
        {actions && <div className="top-bar-actions">{actions}</div>}
      </header>
      <main className="page-content">
        {breadcrumb && breadcrumb.length > 0 && (
          <nav className="breadcrumb" aria-label="Breadcrumb">
            {breadcrumb.map((crumb, i) => (
              <Fragment key={i}>
                {i > 0 && <span className="breadcrumb-sep">/</span>}
                {crumb.to ? <Link to={crumb.to}>{crumb.label}</Link> : <span>{crumb.label}</span>}
              </Fragment>
            ))}
          </nav>
        )}
        {children}
      </main>
    </div>
  );
}

import { useEffect, useState } from 'react';
import { Link, NavLink, useLocation } from 'react-router';
import logo from '../assets/logo.jpg';
import { bottomEntries, menuSections, sectionsHolding, topEntry, type MenuEntry } from '../routes/menu';
import { useSession } from '../session/SessionContext';
import { useSignOut } from './useSignOut';

const DENIED = 'Access Denied: Lacks permission for this module';

function Entry({ entry, onSignOut }: { entry: MenuEntry; onSignOut: () => void }) {
  const { hasPermission } = useSession();
  const content = (
    <>
      <span className="nav-icon">{entry.icon}</span>
      <span className="nav-label">{entry.label}</span>
    </>
  );
  if (entry.module && !hasPermission(entry.module, 'view')) {
    return (
      <span className="nav-item nav-item-denied" title={DENIED} aria-disabled="true">
        {content}
      </span>
    );
  }
  if (!entry.path) {
    return (
      <button type="button" className="nav-item" onClick={onSignOut}>
        {content}
      </button>
    );
  }
  return (
    <NavLink to={entry.path} end className={({ isActive }) => `nav-item${isActive ? ' active' : ''}`}>
      {content}
    </NavLink>
  );
}

export function Sidebar() {
  const { user, school } = useSession();
  const signOut = useSignOut();
  const { pathname } = useLocation();
  const [open, setOpen] = useState<ReadonlySet<number>>(() => new Set());

  // The section of each screen opened is added to the open ones; nothing is closed.
  useEffect(() => {
    const holding = sectionsHolding(pathname);
    if (holding.length) setOpen((prev) => new Set([...prev, ...holding]));
  }, [pathname]);

  const toggle = (index: number) =>
    setOpen((prev) => {
      if (!prev.has(index)) return new Set([index]);
      const next = new Set(prev);
      next.delete(index);
      return next;
    });

  const onSignOut = () => void signOut();

  return (
    <aside className="sidebar">
      <div className="sidebar-header">
        <img src={logo} alt="Corvalen 360" className="sidebar-logo" />
        <div>
          <div className="sidebar-title">Corvalen 360</div>
          <div className="sidebar-school">{school?.name || 'School'}</div>
        </div>
      </div>
      <nav className="sidebar-nav">
        <Entry entry={topEntry} onSignOut={onSignOut} />
        <hr className="nav-divider" />
        {menuSections.map((section, index) => {
          const isOpen = open.has(index);
          return (
            <div key={section.title} className={`nav-section${isOpen ? ' open' : ''}`}>
              <button type="button" className="nav-section-header" aria-expanded={isOpen} onClick={() => toggle(index)}>
                <span className="nav-icon">{section.icon}</span>
                <span className="nav-label">{section.title}</span>
                <span className="nav-chevron">▶</span>
              </button>
              {isOpen && (
                <div className="nav-section-entries">
                  {section.entries.map((entry) => (
                    <Entry key={entry.label} entry={entry} onSignOut={onSignOut} />
                  ))}
                </div>
              )}
            </div>
          );
        })}
        <hr className="nav-divider" />
        {bottomEntries.map((entry) => (
          <Entry key={entry.label} entry={entry} onSignOut={onSignOut} />
        ))}
      </nav>
      <div className="user-box">
        <Link to="/profile" className="user-box-link">
          <span className="avatar">{user?.name ? user.name.charAt(0) : '?'}</span>
          <span className="user-box-text">
            <span className="user-name">{user?.name}</span>
            <span className="user-role">{user?.role}</span>
          </span>
        </Link>
        <button type="button" className="icon-button" title="Logout" aria-label="Logout" onClick={onSignOut}>
          🚪
        </button>
      </div>
    </aside>
  );
}

export interface MenuEntry {
  label: string;
  icon: string;
  /** Absent for the "Sign Out" action. */
  path?: string;
  /** Module whose "view" right enables the entry; absent: always enabled. */
  module?: string;
}

export interface MenuSection {
  title: string;
  icon: string;
  entries: MenuEntry[];
}

const e = (label: string, icon: string, path: string, module: string): MenuEntry => ({ label, icon, path, module });

export const topEntry: MenuEntry = { label: 'Dashboard', icon: '🏠', path: '/dashboard' };

export const menuSections: MenuSection[] = [
  {
    title: 'Students',
    icon: '🎓',
    entries: [
      e('Student Register', '📋', '/students', 'students'),
      e('Attendance', '✅', '/attendance', 'attendance'),
      e('Discipline & Merit', '⚖️', '/discipline', 'students'),
      e('ID Cards', '🪪', '/id-cards', 'identity'),
      e('QR Lookup', '📱', '/qr-lookup', 'students'),
    ],
  },
  {
    title: 'Academics',
    icon: '📚',
    entries: [
      e('Classes & Streams', '🏫', '/classes', 'classes'),
      e('Subjects', '📖', '/subjects', 'departments'),
      e('Curriculum', '🗂️', '/curriculum', 'academic'),
      e('Timetable', '🗓️', '/timetable', 'timetable'),
      e('Performance', '📈', '/academic', 'academic'),
      e('Analytics', '📊', '/analytics', 'dashboard'),
      e('Report Forms', '📝', '/report-forms', 'academic'),
      e('Reports', '📑', '/reports', 'reports'),
    ],
  },
  {
    title: 'Teacher Tools',
    icon: '✏️',
    entries: [
      e('Schemes & Records', '📚', '/schemes-of-work', 'academic'),
      e('Lesson Plans', '📝', '/lesson-plans', 'academic'),
      e('TPAD Appraisal', '📊', '/tpad-appraisal', 'academic'),
      e('Lesson Observation', '👁️', '/lesson-observation', 'academic'),
    ],
  },
  {
    title: 'Exams & Data',
    icon: '📋',
    entries: [
      e('KEMIS / NEMIS', '📤', '/kemis-export', 'reports'),
      e('KPSEA / Placement', '🎯', '/kpsea-placement', 'academic'),
      e('KNEC-CBA', '🏛️', '/knec-cba', 'academic'),
      e('Gov / KICD Notices', '📢', '/gov-kicd-notices', 'academic'),
    ],
  },
  {
    title: 'Finance',
    icon: '💰',
    entries: [
      e('Fee Management', '💵', '/fees', 'fees'),
      e('Arrears & Statements', '⏳', '/arrears', 'fees'),
      e('Invoices', '🧾', '/invoices', 'fees'),
      e('M-Pesa', '📱', '/mpesa', 'fees'),
      e('Payroll', '💸', '/payroll', 'payroll'),
      e('General Ledger', '🏦', '/accounting', 'fees'),
      e('Bursaries & Capitation', '🎓', '/bursaries', 'fees'),
      e('Fee Reconciliation', '🔄', '/reconciliation', 'fees'),
    ],
  },
  {
    title: 'Administration',
    icon: '🏢',
    entries: [
      e('Meetings & Minutes', '🤝', '/meetings', 'rbac'),
      e('Staff & Teachers', '👨‍🏫', '/teachers', 'rbac'),
      e('Library', '📖', '/library', 'library'),
      e('Stores & Inventory', '📦', '/stores', 'store'),
      e('SMS', '✉️', '/sms', 'sms'),
      e('Admissions & Transfers', '📝', '/admissions', 'students'),
      e('Student Transfers', '🔄', '/transfers', 'students'),
      e('Audit Trail', '🔍', '/audit-trail', 'rbac'),
    ],
  },
  {
    title: 'Settings',
    icon: '⚙️',
    entries: [e('School Settings', '🏫', '/settings', 'rbac'), e('Users & Access', '🔐', '/users', 'rbac')],
  },
];

export const bottomEntries: MenuEntry[] = [
  { label: 'Notifications', icon: '🔔', path: '/notifications', module: 'dashboard' },
  { label: 'Profile', icon: '👤', path: '/profile', module: 'dashboard' },
  { label: 'Sign Out', icon: '🚪', module: 'dashboard' },
];

/** Positions of the sections that hold an entry for this path. */
export function sectionsHolding(path: string): number[] {
  return menuSections.flatMap((s, i) => (s.entries.some((x) => x.path === path) ? [i] : []));
}

import type { ComponentType } from 'react';
import { screens } from './screens';

export interface AppRoute {
  path: string;
  /** Module whose "view" right the guard asks for; absent: any signed-in user. */
  module?: string;
  /** Title of the page frame for screens that are not built yet. */
  title: string;
  screen?: ComponentType;
}

// Every guarded route. "/login" and the catch-all are handled by the router itself.
// The screen of each path comes from screens.ts.
const routeTable: Omit<AppRoute, 'screen'>[] = [
  { path: '/dashboard', title: 'Dashboard' },
  { path: '/students', module: 'students', title: 'Student Register' },
  { path: '/admissions', module: 'students', title: 'Admissions' },
  { path: '/transfers', module: 'students', title: 'Student Transfers' },
  { path: '/classes', module: 'classes', title: 'Classes & Streams' },
  { path: '/subjects', module: 'departments', title: 'Subjects' },
  { path: '/academic', module: 'academic', title: 'Performance' },
  { path: '/timetable', module: 'timetable', title: 'Timetable' },
  { path: '/attendance', module: 'attendance', title: 'Attendance' },
  { path: '/accounting', module: 'fees', title: 'Accounting' },
  { path: '/library', module: 'library', title: 'Library' },
  { path: '/fees', module: 'fees', title: 'Fee Management' },
  { path: '/arrears', module: 'fees', title: 'Arrears / Defaulters' },
  { path: '/invoices', module: 'fees', title: 'Invoices' },
  { path: '/mpesa', module: 'fees', title: 'M-Pesa' },
  { path: '/bursaries', module: 'fees', title: 'Bursaries & Capitation' },
  { path: '/report-forms', module: 'academic', title: 'Report Forms' },
  { path: '/regulatory', module: 'academic', title: 'Regulatory Overview' },
  { path: '/qr-lookup', module: 'students', title: 'QR Lookup' },
  { path: '/curriculum', module: 'academic', title: 'Curriculum' },
  { path: '/kpsea-placement', module: 'academic', title: 'KPSEA Placement' },
  { path: '/kemis-export', module: 'reports', title: 'KEMIS / NEMIS' },
  { path: '/schemes-of-work', module: 'academic', title: 'Schemes of Work' },
  { path: '/lesson-plans', module: 'academic', title: 'Lesson Plans' },
  { path: '/lesson-observation', module: 'academic', title: 'Lesson Observation' },
  { path: '/tpad-appraisal', module: 'academic', title: 'TPAD Appraisal' },
  { path: '/meetings', module: 'rbac', title: 'Meetings & Minutes' },
  { path: '/gov-kicd-notices', module: 'academic', title: 'Gov / KICD Notices' },
  { path: '/knec-cba', module: 'academic', title: 'KNEC-CBA' },
  { path: '/reconciliation', module: 'fees', title: 'Daily Fee Reconciliation' },
  { path: '/audit-trail', module: 'rbac', title: 'Audit Trail' },
  { path: '/payroll', module: 'payroll', title: 'Payroll' },
  { path: '/staff', module: 'rbac', title: 'Staff' },
  { path: '/reports', module: 'reports', title: 'Reports' },
  { path: '/analytics', module: 'dashboard', title: 'Analytics' },
  { path: '/stores', module: 'store', title: 'Stores & Inventory' },
  { path: '/teachers', module: 'rbac', title: 'Staff & Teachers' },
  { path: '/users', module: 'rbac', title: 'Users & Access' },
  { path: '/settings', module: 'rbac', title: 'School Settings' },
  { path: '/sms', module: 'sms', title: 'SMS' },
  { path: '/id-cards', module: 'identity', title: 'Identity Cards' },
  { path: '/discipline', module: 'students', title: 'Discipline & Merit' },
  { path: '/notifications', title: 'Notifications' },
  { path: '/departments', module: 'departments', title: 'Departments' },
  { path: '/profile', title: 'My Profile' },
];

export const appRoutes: AppRoute[] = routeTable.map((route) => ({ ...route, screen: screens[route.path] }));

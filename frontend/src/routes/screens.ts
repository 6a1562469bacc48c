// The screen of each guarded path (routes without one show "coming later").
// One line per screen, so areas built side by side never touch each other's
// lines. Each screen is its own chunk, fetched when its route is first opened,
// so the sign-in screen loads only what it shows:
//   '/path': lazyScreen(() => import('../screens/area/ThingScreen'), 'ThingScreen'),
import { lazy, type ComponentType } from 'react';

function lazyScreen<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K): ComponentType {
  return lazy(async (): Promise<{ default: ComponentType }> => ({ default: (await load())[name] }));
}

export const screens: Record<string, ComponentType> = {
  '/dashboard': lazyScreen(() => import('../screens/dashboard/DashboardScreen'), 'DashboardScreen'),
  '/students': lazyScreen(() => import('../screens/students/StudentRegisterScreen'), 'StudentRegisterScreen'),
  '/settings': lazyScreen(() => import('../screens/settings/SettingsScreen'), 'SettingsScreen'),
  '/discipline': lazyScreen(() => import('../screens/discipline/DisciplineScreen'), 'DisciplineScreen'),
  '/profile': lazyScreen(() => import('../screens/ProfileScreen'), 'ProfileScreen'),
  '/accounting': lazyScreen(() => import('../screens/accounting/AccountingScreen'), 'AccountingScreen'),
  '/invoices': lazyScreen(() => import('../screens/invoices/InvoicesScreen'), 'InvoicesScreen'),
  '/audit-trail': lazyScreen(() => import('../screens/audit/AuditTrailScreen'), 'AuditTrailScreen'),
  '/academic': lazyScreen(() => import('../screens/performance/PerformanceScreen'), 'PerformanceScreen'),
  '/report-forms': lazyScreen(() => import('../screens/report-forms/ReportFormsScreen'), 'ReportFormsScreen'),
  '/reports': lazyScreen(() => import('../screens/reports/ReportsScreen'), 'ReportsScreen'),
  '/analytics': lazyScreen(() => import('../screens/analytics/AnalyticsScreen'), 'AnalyticsScreen'),
  '/fees': lazyScreen(() => import('../screens/fees/FeeManagementScreen'), 'FeeManagementScreen'),
  '/arrears': lazyScreen(() => import('../screens/fees/ArrearsScreen'), 'ArrearsScreen'),
  '/reconciliation': lazyScreen(() => import('../screens/fees/ReconciliationScreen'), 'ReconciliationScreen'),
  '/mpesa': lazyScreen(() => import('../screens/fees/MpesaScreen'), 'MpesaScreen'),
  '/bursaries': lazyScreen(() => import('../screens/fees/BursariesScreen'), 'BursariesScreen'),
  '/sms': lazyScreen(() => import('../screens/sms/SmsScreen'), 'SmsScreen'),
  '/notifications': lazyScreen(() => import('../screens/notifications/NotificationsScreen'), 'NotificationsScreen'),
  '/meetings': lazyScreen(() => import('../screens/meetings/MeetingsScreen'), 'MeetingsScreen'),
  '/admissions': lazyScreen(() => import('../screens/admissions/AdmissionsScreen'), 'AdmissionsScreen'),
  '/transfers': lazyScreen(() => import('../screens/transfers/TransfersScreen'), 'TransfersScreen'),
  '/qr-lookup': lazyScreen(() => import('../screens/qr/QRLookupScreen'), 'QRLookupScreen'),
  '/staff': lazyScreen(() => import('../screens/staff/StaffScreen'), 'StaffScreen'),
  '/users': lazyScreen(() => import('../screens/staff/UsersAccessScreen'), 'UsersAccessScreen'),
  '/teachers': lazyScreen(() => import('../screens/staff/TeachersScreen'), 'TeachersScreen'),
  '/classes': lazyScreen(() => import('../screens/classes/ClassesScreen'), 'ClassesScreen'),
  '/subjects': lazyScreen(() => import('../screens/subjects/SubjectsScreen'), 'SubjectsScreen'),
  '/departments': lazyScreen(() => import('../screens/departments/DepartmentsScreen'), 'DepartmentsScreen'),
  '/timetable': lazyScreen(() => import('../screens/timetable/TimetableScreen'), 'TimetableScreen'),
  '/attendance': lazyScreen(() => import('../screens/attendance/AttendanceScreen'), 'AttendanceScreen'),
  '/stores': lazyScreen(() => import('../screens/operations/StoresScreen'), 'StoresScreen'),
  '/library': lazyScreen(() => import('../screens/operations/LibraryScreen'), 'LibraryScreen'),
  '/payroll': lazyScreen(() => import('../screens/operations/PayrollScreen'), 'PayrollScreen'),
  '/id-cards': lazyScreen(() => import('../screens/operations/IdCardsScreen'), 'IdCardsScreen'),
  '/tpad-appraisal': lazyScreen(() => import('../screens/teaching/TPADScreen'), 'TPADScreen'),
  '/lesson-observation': lazyScreen(() => import('../screens/teaching/LessonObservationScreen'), 'LessonObservationScreen'),
  '/schemes-of-work': lazyScreen(() => import('../screens/teaching/SchemesOfWorkScreen'), 'SchemesOfWorkScreen'),
  '/lesson-plans': lazyScreen(() => import('../screens/teaching/LessonPlansScreen'), 'LessonPlansScreen'),
  '/curriculum': lazyScreen(() => import('../screens/returns/CurriculumScreen'), 'CurriculumScreen'),
  '/kpsea-placement': lazyScreen(() => import('../screens/returns/PlacementScreen'), 'PlacementScreen'),
  '/knec-cba': lazyScreen(() => import('../screens/returns/KnecCbaScreen'), 'KnecCbaScreen'),
  '/kemis-export': lazyScreen(() => import('../screens/returns/KemisScreen'), 'KemisScreen'),
  '/regulatory': lazyScreen(() => import('../screens/returns/RegulatoryScreen'), 'RegulatoryScreen'),
  '/gov-kicd-notices': lazyScreen(() => import('../screens/returns/GovNoticesScreen'), 'GovNoticesScreen'),
};

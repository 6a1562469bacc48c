// The screen of each guarded path (routes without one show "coming later").
// One import and one line per screen, so areas built side by side never touch
// each other's lines.
import type { ComponentType } from 'react';
import { DashboardScreen } from '../screens/dashboard/DashboardScreen';
import { AdmissionsScreen } from '../screens/admissions/AdmissionsScreen';
import { TransfersScreen } from '../screens/transfers/TransfersScreen';
import { QRLookupScreen } from '../screens/qr/QRLookupScreen';
import { ProfileScreen } from '../screens/ProfileScreen';
import { AccountingScreen } from '../screens/accounting/AccountingScreen';
import { AuditTrailScreen } from '../screens/audit/AuditTrailScreen';
import { InvoicesScreen } from '../screens/invoices/InvoicesScreen';
import { PerformanceScreen } from '../screens/performance/PerformanceScreen';
import { ReportFormsScreen } from '../screens/report-forms/ReportFormsScreen';
import { ReportsScreen } from '../screens/reports/ReportsScreen';
import { AnalyticsScreen } from '../screens/analytics/AnalyticsScreen';
import { DisciplineScreen } from '../screens/discipline/DisciplineScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { StudentRegisterScreen } from '../screens/students/StudentRegisterScreen';
import { FeeManagementScreen } from '../screens/fees/FeeManagementScreen';
import { ArrearsScreen } from '../screens/fees/ArrearsScreen';
import { ReconciliationScreen } from '../screens/fees/ReconciliationScreen';
import { MpesaScreen } from '../screens/fees/MpesaScreen';
import { BursariesScreen } from '../screens/fees/BursariesScreen';
import { SmsScreen } from '../screens/sms/SmsScreen';
import { NotificationsScreen } from '../screens/notifications/NotificationsScreen';
import { MeetingsScreen } from '../screens/meetings/MeetingsScreen';
import { ClassesScreen } from '../screens/classes/ClassesScreen';
import { DepartmentsScreen } from '../screens/departments/DepartmentsScreen';
import { StaffScreen } from '../screens/staff/StaffScreen';
import { TeachersScreen } from '../screens/staff/TeachersScreen';
import { UsersAccessScreen } from '../screens/staff/UsersAccessScreen';
import { SubjectsScreen } from '../screens/subjects/SubjectsScreen';
import { TimetableScreen } from '../screens/timetable/TimetableScreen';
import { AttendanceScreen } from '../screens/attendance/AttendanceScreen';
import { StoresScreen } from '../screens/operations/StoresScreen';
import { LibraryScreen } from '../screens/operations/LibraryScreen';
import { PayrollScreen } from '../screens/operations/PayrollScreen';
import { IdCardsScreen } from '../screens/operations/IdCardsScreen';
import { TPADScreen } from '../screens/teaching/TPADScreen';
import { LessonObservationScreen } from '../screens/teaching/LessonObservationScreen';
import { SchemesOfWorkScreen } from '../screens/teaching/SchemesOfWorkScreen';
import { LessonPlansScreen } from '../screens/teaching/LessonPlansScreen';

export const screens: Record<string, ComponentType> = {
  '/dashboard': DashboardScreen,
  '/students': StudentRegisterScreen,
  '/settings': SettingsScreen,
  '/discipline': DisciplineScreen,
  '/profile': ProfileScreen,
  '/accounting': AccountingScreen,
  '/invoices': InvoicesScreen,
  '/audit-trail': AuditTrailScreen,
  '/academic': PerformanceScreen,
  '/report-forms': ReportFormsScreen,
  '/reports': ReportsScreen,
  '/analytics': AnalyticsScreen,
  '/fees': FeeManagementScreen,
  '/arrears': ArrearsScreen,
  '/reconciliation': ReconciliationScreen,
  '/mpesa': MpesaScreen,
  '/bursaries': BursariesScreen,
  '/sms': SmsScreen,
  '/notifications': NotificationsScreen,
  '/meetings': MeetingsScreen,
  '/admissions': AdmissionsScreen,
  '/transfers': TransfersScreen,
  '/qr-lookup': QRLookupScreen,
  '/staff': StaffScreen,
  '/users': UsersAccessScreen,
  '/teachers': TeachersScreen,
  '/classes': ClassesScreen,
  '/subjects': SubjectsScreen,
  '/departments': DepartmentsScreen,
  '/timetable': TimetableScreen,
  '/attendance': AttendanceScreen,
  '/stores': StoresScreen,
  '/library': LibraryScreen,
  '/payroll': PayrollScreen,
  '/id-cards': IdCardsScreen,
  '/tpad-appraisal': TPADScreen,
  '/lesson-observation': LessonObservationScreen,
  '/schemes-of-work': SchemesOfWorkScreen,
  '/lesson-plans': LessonPlansScreen,
};

// The screen of each guarded path (routes without one show "coming later").
// One import and one line per screen, so areas built side by side never touch
// each other's lines.
import type { ComponentType } from 'react';
import { DashboardScreen } from '../screens/dashboard/DashboardScreen';
import { AdmissionsScreen } from '../screens/admissions/AdmissionsScreen';
import { TransfersScreen } from '../screens/transfers/TransfersScreen';
import { QRLookupScreen } from '../screens/qr/QRLookupScreen';
import { ProfileScreen } from '../screens/ProfileScreen';
import { PerformanceScreen } from '../screens/performance/PerformanceScreen';
import { ReportFormsScreen } from '../screens/report-forms/ReportFormsScreen';
import { ReportsScreen } from '../screens/reports/ReportsScreen';
import { AnalyticsScreen } from '../screens/analytics/AnalyticsScreen';
import { DisciplineScreen } from '../screens/discipline/DisciplineScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { StudentRegisterScreen } from '../screens/students/StudentRegisterScreen';

export const screens: Record<string, ComponentType> = {
  '/dashboard': DashboardScreen,
  '/students': StudentRegisterScreen,
  '/settings': SettingsScreen,
  '/discipline': DisciplineScreen,
  '/profile': ProfileScreen,
  '/admissions': AdmissionsScreen,
  '/transfers': TransfersScreen,
  '/qr-lookup': QRLookupScreen,
  '/academic': PerformanceScreen,
  '/report-forms': ReportFormsScreen,
  '/reports': ReportsScreen,
  '/analytics': AnalyticsScreen,
};

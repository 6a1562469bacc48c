// The screen of each guarded path (routes without one show "coming later").
// One import and one line per screen, so areas built side by side never touch
// each other's lines.
import type { ComponentType } from 'react';
import { DashboardScreen } from '../screens/DashboardScreen';
import { ProfileScreen } from '../screens/ProfileScreen';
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

export const screens: Record<string, ComponentType> = {
  '/dashboard': DashboardScreen,
  '/students': StudentRegisterScreen,
  '/settings': SettingsScreen,
  '/discipline': DisciplineScreen,
  '/profile': ProfileScreen,
  '/academic': PerformanceScreen,
  '/report-forms': ReportFormsScreen,
  '/reports': ReportsScreen,
  '/analytics': AnalyticsScreen,
  '/fees': FeeManagementScreen,
  '/arrears': ArrearsScreen,
  '/reconciliation': ReconciliationScreen,
  '/mpesa': MpesaScreen,
  '/bursaries': BursariesScreen,
};

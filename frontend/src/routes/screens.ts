// The screen of each guarded path (routes without one show "coming later").
// One import and one line per screen, so areas built side by side never touch
// each other's lines.
import type { ComponentType } from 'react';
import { DashboardScreen } from '../screens/DashboardScreen';
import { ProfileScreen } from '../screens/ProfileScreen';
import { AccountingScreen } from '../screens/accounting/AccountingScreen';
import { AuditTrailScreen } from '../screens/audit/AuditTrailScreen';
import { InvoicesScreen } from '../screens/invoices/InvoicesScreen';
import { DisciplineScreen } from '../screens/discipline/DisciplineScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { StudentRegisterScreen } from '../screens/students/StudentRegisterScreen';

export const screens: Record<string, ComponentType> = {
  '/dashboard': DashboardScreen,
  '/students': StudentRegisterScreen,
  '/settings': SettingsScreen,
  '/discipline': DisciplineScreen,
  '/profile': ProfileScreen,
  '/accounting': AccountingScreen,
  '/invoices': InvoicesScreen,
  '/audit-trail': AuditTrailScreen,
};

// The screen of each guarded path (routes without one show "coming later").
// One import and one line per screen, so areas built side by side never touch
// each other's lines.
import type { ComponentType } from 'react';
import { DashboardScreen } from '../screens/DashboardScreen';
import { ProfileScreen } from '../screens/ProfileScreen';
import { DisciplineScreen } from '../screens/discipline/DisciplineScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { StudentRegisterScreen } from '../screens/students/StudentRegisterScreen';
import { StoresScreen } from '../screens/operations/StoresScreen';
import { LibraryScreen } from '../screens/operations/LibraryScreen';
import { PayrollScreen } from '../screens/operations/PayrollScreen';
import { IdCardsScreen } from '../screens/operations/IdCardsScreen';

export const screens: Record<string, ComponentType> = {
  '/dashboard': DashboardScreen,
  '/students': StudentRegisterScreen,
  '/settings': SettingsScreen,
  '/discipline': DisciplineScreen,
  '/profile': ProfileScreen,
  '/stores': StoresScreen,
  '/library': LibraryScreen,
  '/payroll': PayrollScreen,
  '/id-cards': IdCardsScreen,
};

// The screen of each guarded path (routes without one show "coming later").
// One import and one line per screen, so areas built side by side never touch
// each other's lines.
import type { ComponentType } from 'react';
import { DashboardScreen } from '../screens/DashboardScreen';
import { ProfileScreen } from '../screens/ProfileScreen';
import { DisciplineScreen } from '../screens/discipline/DisciplineScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { StudentRegisterScreen } from '../screens/students/StudentRegisterScreen';
import { ClassesScreen } from '../screens/classes/ClassesScreen';
import { DepartmentsScreen } from '../screens/departments/DepartmentsScreen';
import { StaffScreen } from '../screens/staff/StaffScreen';
import { TeachersScreen } from '../screens/staff/TeachersScreen';
import { UsersAccessScreen } from '../screens/staff/UsersAccessScreen';
import { SubjectsScreen } from '../screens/subjects/SubjectsScreen';

export const screens: Record<string, ComponentType> = {
  '/dashboard': DashboardScreen,
  '/students': StudentRegisterScreen,
  '/settings': SettingsScreen,
  '/discipline': DisciplineScreen,
  '/profile': ProfileScreen,
  '/staff': StaffScreen,
  '/users': UsersAccessScreen,
  '/teachers': TeachersScreen,
  '/classes': ClassesScreen,
  '/subjects': SubjectsScreen,
  '/departments': DepartmentsScreen,
};

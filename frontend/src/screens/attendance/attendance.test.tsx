import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { localDate } from '../../components/dates';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import { AttendanceScreen } from './AttendanceScreen';
import { readRegister } from './register';

const register = (map: Record<string, boolean>, counts = { present: 0, absent: 0 }) => ({
  total_students: 2,
  ...counts,
  students: [
    { id: 11, name: 'Amina Wanjiku', admission_number: 'ADM/001', form: 2, stream: 'East' },
    { ID: 12, Name: 'Brian Otieno', adm: 'ADM/002', Form: 2, Stream: 'East' },
  ],
  attendance_map: map,
});

describe('reading the register', () => {
  it('marks a learner present unless the day says absent, reading either key spelling', () => {
    const r = readRegister(register({ '12': false }));
    expect(r.rows.map((x) => [x.id, x.name, x.admission, x.present])).toEqual([
      [11, 'Amina Wanjiku', 'ADM/001', true],
      [12, 'Brian Otieno', 'ADM/002', false],
    ]);
  });
  it('refuses a reply without the attendance map', () => {
    expect(() => readRegister({ total_students: 0, students: [] })).toThrow();
  });
});

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
});

function open(getAttendance: (...a: unknown[]) => unknown, save: (...a: unknown[]) => unknown = () => null) {
  return renderScreen(AttendanceScreen, [perm('attendance', true, true)], {
    ListClasses: () => [{ id: 2, school_id: 1, name: 'Form 2', level: 2 }],
    ListStreams: () => [{ id: 1, name: 'East' }],
    GetAttendance: getAttendance,
    SaveAttendance: save,
  });
}

describe('Attendance screen', { timeout: 20_000 }, () => {
  it('loads the local day for the first class and saves every row, then shows the saved counts', async () => {
    let saved = false;
    const bridge = await open(() => (saved ? register({ '11': true, '12': false }, { present: 1, absent: 1 }) : register({})));
    await settle();
    expect(bridge.callsOf('GetAttendance')[0]).toEqual([localDate(), '2', 'All Streams']);
    expect(screen.getByText('2 of 2 marked present')).toBeTruthy();
    // Marking does not move the saved figures.
    fireEvent.click(screen.getAllByText('Absent')[1]);
    expect(screen.getByText('1 of 2 marked present')).toBeTruthy();
    expect(screen.getByText('Present Today').nextSibling?.textContent).toBe('0');
    saved = true;
    fireEvent.click(screen.getByText('✓ Save Attendance'));
    await settle();
    expect(bridge.callsOf('SaveAttendance')[0]).toEqual([
      { date: localDate(), records: [{ student_id: 11, is_present: true }, { student_id: 12, is_present: false }] },
    ]);
    expect(alerts).toEqual(['Attendance saved successfully']);
    expect(screen.getByText('Present Today').nextSibling?.textContent).toBe('1');
    expect(screen.getByText('Absent Today').nextSibling?.textContent).toBe('1');
  });

  it('shows the empty state instead of the table, and the refusal text of a failed save', async () => {
    await open(() => ({ total_students: 0, present: 0, absent: 0, students: [], attendance_map: {} }));
    await settle();
    expect(screen.getByText('No Records')).toBeTruthy();
    expect(screen.queryByText('✓ Save Attendance')).toBeNull();
  });

  it('alerts the refusal text of a failed save', async () => {
    await open(() => register({}), () => {
      throw '[invalid_field] Some fields are missing or have the wrong type (date: lies in the future)';
    });
    await settle();
    fireEvent.click(screen.getByText('✓ Save Attendance'));
    await settle();
    expect(alerts).toEqual(['[invalid_field] Some fields are missing or have the wrong type (date: lies in the future)']);
  });
});

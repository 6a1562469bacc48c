import { fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { fail, renderScreen, settle } from '../renderScreen';
import { QRLookupScreen } from './QRLookupScreen';

const open = (handlers = {}) => renderScreen(QRLookupScreen, [perm('students')], handlers);
const lookup = async (text: string) => {
  fireEvent.change(screen.getByPlaceholderText('Scan or type QR ID / Admission No.'), { target: { value: text } });
  fireEvent.keyDown(screen.getByPlaceholderText('Scan or type QR ID / Admission No.'), { key: 'Enter' });
  await settle();
};

afterEach(() => vi.restoreAllMocks());

describe('QR lookup', () => {
  it('sends the text trimmed, and nothing for blanks', async () => {
    const found = { found: true, type: 'Student', name: 'Amani Mwangi', detail: 'Form 2 East · Adm 4101', qr: 'STU-000014' };
    const bridge = await open({ QRLookup: () => JSON.stringify(found) });
    await lookup('   ');
    await lookup('  stu-000014 ');
    expect(bridge.callsOf('QRLookup')).toEqual([['stu-000014']]);
    expect(screen.getByText('Amani Mwangi')).toBeTruthy();
    expect(screen.getByText('STU-000014')).toBeTruthy();
  });

  it('no match shows the not-found line with the typed text; a failure the error and no result', async () => {
    let calls = 0;
    await open({ QRLookup: () => (++calls === 1 ? { found: false } : fail('')()) });
    await lookup('XYZ-1');
    expect(screen.getByText('No student or staff found for "XYZ-1".')).toBeTruthy();
    await lookup('XYZ-2');
    expect(screen.getByText('Lookup failed')).toBeTruthy();
    expect(screen.queryByText(/No student or staff found/)).toBeNull();
  });

  it('a refused camera shows the alert and leaves the panel closed', async () => {
    const alerts: string[] = [];
    vi.spyOn(window, 'alert').mockImplementation((t) => void alerts.push(String(t)));
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: () => Promise.reject(new Error('Permission denied')) },
    });
    await open();
    fireEvent.click(screen.getByText('📷 Open Camera Scanner'));
    await settle();
    expect(alerts).toEqual(['Camera not available: Permission denied']);
    expect(screen.queryByText('Camera active — enter QR code manually below')).toBeNull();
  });
});

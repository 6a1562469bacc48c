import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Transfer } from '../../bridge';
import { perm } from '../../test/fakeBridge';
import { fail, renderScreen, settle } from '../renderScreen';
import { TransfersScreen } from './TransfersScreen';

const moved: Transfer = {
  id: 7,
  student_id: 14,
  student_name: 'Amani Mwangi',
  from_form: 2,
  to_form: 2,
  from_stream: 'East',
  to_stream: 'West',
  reason: '',
  transfer_type: 'stream_change',
  status: 'completed',
  transferred_by: 2,
  created_at: '2026-02-01T10:00:00Z',
};
const nameless: Transfer = { ...moved, id: 8, student_id: 15, student_name: undefined, from_stream: '', to_form: 3, to_stream: '', transfer_type: 'exchange', reason: 'Merit' };
const amani = { id: 14, admission_number: '4101', name: 'Amani Mwangi', form: 2, stream: 'East', is_active: true };

const open = (handlers = {}, permissions = [perm('students', true, true)]) =>
  renderScreen(TransfersScreen, permissions, { ListTransfers: () => ({ transfers: [moved, nameless] }), ...handlers });
const cells = (text: string) => Array.from(screen.getByText(text).closest('tr')!.querySelectorAll('td')).map((td) => td.textContent);

describe('transfers', () => {
  it('lists each transfer with its places, type label and fallbacks', async () => {
    await open();
    expect(cells('Amani Mwangi').slice(1)).toEqual(['Amani Mwangi', 'Form 2 East', 'Form 2 West', 'Stream Change', 'Letter', '-']);
    expect(cells('Student #15').slice(1)).toEqual(['Student #15', 'Form 2', 'Form 3', 'exchange', 'Letter', 'Merit']);
  });

  it('the status filter sends its value; "all" sends the filter as is for the service to drop', async () => {
    const bridge = await open();
    fireEvent.change(screen.getByLabelText('Status'), { target: { value: 'pending' } });
    await settle();
    expect(bridge.callsOf('ListTransfers')).toEqual([['all'], ['pending']]);
  });

  it('records a transfer with the chosen student and New Form left empty as 0', async () => {
    const bridge = await open({ ListStudents: () => ({ students: [amani], total_pages: 1, total: 1, page: 1 }), CreateTransfer: () => moved });
    fireEvent.click(screen.getByText('+ Record Transfer'));
    fireEvent.change(screen.getByLabelText('Select Student'), { target: { value: 'Amani' } });
    await new Promise((r) => setTimeout(r, 350));
    await settle();
    fireEvent.click(within(screen.getByRole('listbox', { name: 'Select Student matches' })).getByRole('button'));
    await settle();
    fireEvent.change(screen.getByLabelText('New Stream'), { target: { value: 'West' } });
    fireEvent.click(screen.getAllByText('Record Transfer').find((b) => b.tagName === 'BUTTON')!);
    await settle();
    expect(bridge.callsOf('CreateTransfer')).toEqual([[{ student_id: 14, to_form: 0, to_stream: 'West', reason: '', transfer_type: 'stream_change' }]]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a view-only user gets no Record Transfer; a letter failure shows in the banner', async () => {
    await open({ DownloadTransferLetter: fail('') }, [perm('students')]);
    expect(screen.queryByText('+ Record Transfer')).toBeNull();
    fireEvent.click(screen.getAllByRole('button', { name: 'Letter' })[0]);
    await settle();
    expect(screen.getByText('Download failed')).toBeTruthy();
  });
});

import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { renderScreen, settle } from '../renderScreen';
import { defaultFileName, ReportFormsScreen } from './ReportFormsScreen';

describe('report forms', () => {
  let alerts: string[];
  beforeEach(() => {
    alerts = [];
    vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
  });

  it('offers a file name with every space replaced', () => {
    expect(defaultFileName('Grade 10', 'Blue', '2')).toBe('Grade_10_Blue_T2.zip');
    expect(defaultFileName('Form 1', '', '1')).toBe('Form_1_T1.zip');
    expect(defaultFileName('Form 1', 'Upper East', '3')).toBe('Form_1_Upper_East_T3.zip');
  });

  const open = () =>
    renderScreen(ReportFormsScreen, [perm('academic', true, true), perm('reports')], {
      ListClasses: () => [{ id: 1, school_id: 1, name: 'Form 1', level: 1 }, { id: 2, school_id: 1, name: 'Form 2', level: 2 }],
      ListStreams: () => [{ id: 4, name: 'East' }],
      GetReportFormsOverview: () => ({
        students: [
          { id: 5, name: 'Amani', admission_number: '4100', class_teacher_remarks: 'Steady.', principal_remarks: 'Well done.' },
          { id: 6, name: 'Baraka', admission_number: '4101' },
        ],
        performance: [{ student_id: 5, average: 71.25, grade: 'B+', subject_scores: { Maths: 70 } }],
      }),
    });

  it('reloads the overview once per class and stream', async () => {
    const bridge = await open();
    fireEvent.change(screen.getByLabelText('Grade'), { target: { value: 'Form 1' } });
    await settle();
    fireEvent.change(screen.getByLabelText('Stream'), { target: { value: 'East' } });
    await settle();
    fireEvent.change(screen.getByLabelText('Grade'), { target: { value: 'Form 2' } });
    await settle();
    expect(bridge.callsOf('GetReportFormsOverview')).toEqual([
      [{ class: 'Form 1', stream: '', term: 1, exam_type: 'Endterm' }],
      [{ class: 'Form 1', stream: 'East', term: 1, exam_type: 'Endterm' }],
      [{ class: 'Form 2', stream: '', term: 1, exam_type: 'Endterm' }],
    ]);
  });

  it('shows each learner\'s status and starts the remarks dialog from the saved remarks', async () => {
    const bridge = await open();
    fireEvent.change(screen.getByLabelText('Grade'), { target: { value: 'Form 1' } });
    await settle();
    const cells = (name: string) => Array.from(screen.getByText(name).closest('tr')!.querySelectorAll('td')).slice(3, 6).map((td) => td.textContent);
    expect(cells('Amani')).toEqual(['71.3', 'B+', '✅ Complete']);
    expect(cells('Baraka')).toEqual(['-', '-', '⚠️ Missing marks']);

    fireEvent.click(screen.getAllByRole('button', { name: '✏️ Remarks' })[0]);
    expect((screen.getByPlaceholderText('Enter class teacher remarks...') as HTMLTextAreaElement).value).toBe('Steady.');
    fireEvent.change(screen.getByPlaceholderText('Enter principal remarks...'), { target: { value: 'Excellent.' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save Remarks' }));
    await settle();
    expect(bridge.callsOf('SaveReportRemarks')).toEqual([
      [{ student_id: 5, term: 1, year: new Date().getFullYear(), exam_type: 'Endterm', class_teacher_remarks: 'Steady.', principal_remarks: 'Excellent.' }],
    ]);
  });
});

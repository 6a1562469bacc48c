import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { perm } from '../../test/fakeBridge';
import { deferred, fail, renderScreen, settle } from '../renderScreen';
import { fittedSize, photoDataURL } from './photo';
import type { Student } from '../../bridge';
import { StudentRegisterScreen } from './StudentRegisterScreen';

const classes = [
  { id: 1, school_id: 1, name: 'Form 1', level: 1 },
  { id: 2, school_id: 1, name: 'Form 2', level: 2 },
];
const streams = [
  { id: 1, name: 'East' },
  { id: 2, name: 'West' },
];
const amina: Student = {
  id: 11,
  admission_number: 'ADM/001',
  name: 'Amina Wanjiku',
  form: 2,
  stream: 'East',
  is_active: true,
  gender: 'Female',
  dob: '2010-03-04',
  date_enrolled: '2024-01-08T21:30:00Z',
  guardian_name: 'Jane Wanjiku',
  guardian_phone: '0711000111',
  photo_url: 'data:image/jpeg;base64,AAA',
};
const brian: Student = { id: 12, admission_number: 'ADM/002', name: 'Brian Otieno', form: 7, stream: 'West', is_active: false };

const page = (students: Student[], total_pages = 1) => ({ students, total_pages, total: students.length, page: 1 });
const full = [perm('students', true, true)];
const viewOnly = [perm('students')];

function handlers(extra: Record<string, (...a: unknown[]) => unknown> = {}) {
  return {
    ListClasses: () => classes,
    ListStreams: () => streams,
    GetSchoolConfig: () => ({ use_assessment_numbers: false }),
    ListStudents: () => page([amina, brian]),
    ...extra,
  };
}
const open = (permissions = full, extra = {}) => renderScreen(StudentRegisterScreen, permissions, handlers(extra));
const click = async (text: string | HTMLElement) => {
  fireEvent.click(typeof text === 'string' ? screen.getByText(text) : text);
  await settle();
};
const row = (name: string) => screen.getByText(name).closest('tr') as HTMLElement;
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const change = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
});

describe('register list', () => {
  it('shows each student with the class name of the form, guardian and status', async () => {
    await open();
    const cells = (name: string) => Array.from(row(name).querySelectorAll('td')).map((td) => td.textContent);
    expect(cells('Amina Wanjiku').slice(1, 5)).toEqual(['ADM/001', 'Form 2 East', 'Jane Wanjiku0711000111', 'Active']);
    expect(cells('Brian Otieno').slice(1, 5)).toEqual(['ADM/002', 'Class 7 West', 'None', 'Inactive']);
    expect(row('Amina Wanjiku').querySelector('img')?.getAttribute('src')).toBe(amina.photo_url);
  });

  it('holds the rows until the class names are in, so a form never shows as "Class N" first', async () => {
    const names = deferred<unknown>();
    await open(full, { ListClasses: () => names.promise });
    expect(screen.queryByText('Amina Wanjiku')).toBeNull();
    names.resolve(classes);
    await settle();
    expect(row('Amina Wanjiku').querySelectorAll('td')[2].textContent).toBe('Form 2 East');
  });

  it.each([
    ['full rights', full, ['View', 'Edit', 'Del'], true],
    ['view only', viewOnly, ['View'], false],
  ])('with %s each row and the header offer only the permitted actions', async (_, permissions, buttons, headerActions) => {
    await open(permissions);
    expect(within(row('Brian Otieno')).getAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
    expect(screen.queryByText('+ Enroll Student') !== null).toBe(headerActions);
    expect(screen.queryByText('↑ Promote Class') !== null).toBe(headerActions);
  });

  it('a reply without paging figures is one page, and an empty page says so', async () => {
    await open(full, { ListStudents: () => ({ students: null, total_pages: 0, total: 0, page: 0 }) });
    expect(document.querySelector('.pager')).toBeNull();
    expect(screen.getByText('No students found')).toBeTruthy();
    expect(screen.getByText('Add students or adjust your search filters')).toBeTruthy();
  });

  it('typing or filtering goes back to page 1 with the new criteria', async () => {
    const bridge = await open(full, { ListStudents: () => page([amina], 10) });
    await click('3');
    await click('4');
    fireEvent.change(screen.getByPlaceholderText('Search students...'), { target: { value: 'ami' } });
    await settle();
    fireEvent.change(screen.getByLabelText('Class filter'), { target: { value: '2' } });
    await settle();
    fireEvent.change(screen.getByLabelText('Stream filter'), { target: { value: 'East' } });
    await settle();
    expect(bridge.callsOf('ListStudents')).toEqual([
      [1, '', '', ''],
      [3, '', '', ''],
      [4, '', '', ''],
      [1, 'ami', '', ''],
      [1, 'ami', '2', ''],
      [1, 'ami', '2', 'East'],
    ]);
  });

  it('starts its search box from ?search= (a global search hit)', async () => {
    const bridge = await renderScreen(StudentRegisterScreen, full, handlers(), '/students?search=ADM%2F002');
    expect(bridge.callsOf('ListStudents')[0]).toEqual([1, 'ADM/002', '', '']);
    expect((screen.getByPlaceholderText('Search students...') as HTMLInputElement).value).toBe('ADM/002');
  });

  it('a slow earlier reply never replaces the answer to the latest search', async () => {
    const slow = deferred<unknown>();
    let calls = 0;
    await open(full, { ListStudents: () => (++calls === 2 ? slow.promise : page(calls === 1 ? [amina, brian] : [brian])) });
    fireEvent.change(screen.getByPlaceholderText('Search students...'), { target: { value: 'a' } });
    fireEvent.change(screen.getByPlaceholderText('Search students...'), { target: { value: 'b' } });
    await settle();
    slow.resolve(page([amina]));
    await settle();
    expect(screen.queryByText('Amina Wanjiku')).toBeNull();
    expect(screen.getByText('Brian Otieno')).toBeTruthy();
  });

  it('a failed load keeps the page shown', async () => {
    let calls = 0;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(full, { ListStudents: () => (++calls === 1 ? page([amina]) : fail('request failed')()) });
    fireEvent.change(screen.getByPlaceholderText('Search students...'), { target: { value: 'x' } });
    await settle();
    expect(screen.getByText('Amina Wanjiku')).toBeTruthy();
  });

  it('deletes after confirmation and shows a refusal in an alert', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValue(true);
    let refuse = false;
    const bridge = await open(full, { DeleteStudent: () => (refuse ? fail('permission denied: students/delete')() : null) });
    await click(within(row('Brian Otieno')).getByText('Del'));
    expect(bridge.callsOf('DeleteStudent')).toEqual([]);
    await click(within(row('Brian Otieno')).getByText('Del'));
    expect(confirm).toHaveBeenCalledWith('Delete this student? This cannot be undone.');
    expect(bridge.callsOf('DeleteStudent')).toEqual([[12]]);
    expect(bridge.callsOf('ListStudents')).toHaveLength(2);
    refuse = true;
    await click(within(row('Brian Otieno')).getByText('Del'));
    expect(alerts).toEqual(['permission denied: students/delete']);
  });
});

describe('enrolment and editing', () => {
  it('enrols with the default body, the assessment field shown only when the school uses it', async () => {
    const bridge = await open(full, { GetSchoolConfig: () => ({ use_assessment_numbers: true }) });
    await click('+ Enroll Student');
    expect(screen.getByText('Enroll Student')).toBeTruthy();
    change('Full Name', 'Zawadi Achieng');
    change('Assessment Number', 'A123');
    change('Expected Graduation Year', 'abc');
    await click('Save');
    expect(bridge.callsOf('CreateStudent')).toEqual([
      [
        {
          admission_number: '',
          name: 'Zawadi Achieng',
          form: 1,
          stream: '',
          gender: 'M',
          dob: '',
          date_enrolled: '',
          expected_graduation_year: 0,
          guardian_name: '',
          guardian_phone: '',
          guardian_email: '',
          assessment_number: 'A123',
          photo_url: '',
        },
      ],
    ]);
    expect(screen.queryByText('Enroll Student')).toBeNull();
    expect(bridge.callsOf('ListStudents')).toHaveLength(2);
  });

  it('edits from the row: "Female" becomes F, the enrolment date its UTC day, the photo kept', async () => {
    const bridge = await open(full, { GetSchoolConfig: fail('permission denied: rbac/view') });
    await click(within(row('Amina Wanjiku')).getByText('Edit'));
    expect(screen.getByText('Edit Student')).toBeTruthy();
    expect(screen.queryByLabelText('Assessment Number')).toBeNull();
    expect(field('Gender').value).toBe('F');
    expect(field('Enrollment Date').value).toBe('2024-01-08');
    expect(field('Class').value).toBe('2');
    change('Class', '1');
    change('Expected Graduation Year', '2027');
    await click('Save');
    const [[id, body]] = bridge.callsOf('UpdateStudent') as [[number, Record<string, unknown>]];
    expect(id).toBe(11);
    expect(body).toMatchObject({ gender: 'F', form: 1, date_enrolled: '2024-01-08', dob: '2010-03-04', expected_graduation_year: 2027, photo_url: amina.photo_url });
    expect(body).not.toHaveProperty('photo');
  });

  it('a failed save keeps the dialog open with the error, or "Failed to save"', async () => {
    let text = '[VALIDATION] admission_number is required';
    await open(full, { CreateStudent: () => fail(text)() });
    await click('+ Enroll Student');
    await click('Save');
    expect(screen.getByRole('alert').textContent).toBe(text);
    text = '';
    await click('Save');
    expect(screen.getByRole('alert').textContent).toBe('Failed to save');
    expect(screen.getByText('Enroll Student')).toBeTruthy();
  });
});

describe('photo', () => {
  it.each([
    [1200, 600, 300, 150],
    [600, 1200, 150, 300],
    [200, 100, 200, 100],
    [300, 300, 300, 300],
  ])('%i x %i fits as %i x %i', (w, h, fw, fh) => {
    expect(fittedSize(w, h)).toEqual({ width: fw, height: fh });
  });

  describe('scaled on a canvas', () => {
    let canvas: { width: number; height: number; type?: string; quality?: number };
    beforeEach(() => {
      // jsdom decodes no images and has no canvas: a picture of 1200 x 600 and a recording canvas stand in.
      class FakeImage {
        naturalWidth = 1200;
        naturalHeight = 600;
        onload: (() => void) | null = null;
        set src(_: string) {
          setTimeout(() => this.onload?.());
        }
      }
      vi.stubGlobal('Image', FakeImage);
      const create = document.createElement.bind(document);
      vi.spyOn(document, 'createElement').mockImplementation((tag: string) => {
        if (tag !== 'canvas') return create(tag);
        canvas = { width: 0, height: 0 };
        return Object.assign(canvas, {
          getContext: () => ({ drawImage: () => {} }),
          toDataURL: (type: string, quality: number) => {
            Object.assign(canvas, { type, quality });
            return 'data:image/jpeg;base64,SCALED';
          },
        }) as unknown as HTMLElement;
      });
    });
    afterEach(() => vi.unstubAllGlobals());

    it('becomes a 300 x 150 JPEG at quality 0.7 that the student body carries', async () => {
      expect(await photoDataURL(new Blob(['x'], { type: 'image/png' }))).toBe('data:image/jpeg;base64,SCALED');
      expect(canvas).toMatchObject({ width: 300, height: 150, type: 'image/jpeg', quality: 0.7 });

      const bridge = await open();
      await click('+ Enroll Student');
      fireEvent.change(screen.getByTestId('photo-picker'), { target: { files: [new File(['x'], 'p.png', { type: 'image/png' })] } });
      await vi.waitFor(() => expect(document.querySelector('.photo-preview img')?.getAttribute('src')).toBe('data:image/jpeg;base64,SCALED'));
      await click('Save');
      expect((bridge.callsOf('CreateStudent')[0][0] as { photo_url: string }).photo_url).toBe('data:image/jpeg;base64,SCALED');
    });
  });
});

describe('student details', () => {
  const performance = {
    student_id: 11,
    student_name: 'Amina Wanjiku',
    average: 71.5,
    grade: 'B+',
    rank: 3,
    results: [
      { year: 2026, term: 1, mean_score: 71.456, mean_grade: 'B+', subjects: [{ subject_id: 4, name: 'Mathematics', marks: 78, grade: 'A-' }, { subject_id: 9, marks: 65, grade: 'B' }] },
    ],
  };
  const openCase = { id: 5, student_id: 11, type: 'Warning', category: 'discipline', severity: 'low', incident_date: '2026-02-01', description: 'Late', action_taken: 'Talked to', term: 1, year: 2026, resolved: false, guardian_notified: false };

  async function details(extra = {}, who = 'Amina Wanjiku') {
    const bridge = await open(viewOnly, {
      GetStudentPerformance: () => performance,
      ListDisciplineCases: () => [openCase, { ...openCase, id: 6, student_id: 99, description: 'Someone else' }],
      GetParentAccessCode: () => JSON.stringify({ access_code: 'K7P2QX' }),
      ...extra,
    });
    await click(within(row(who)).getByText('View'));
    return bridge;
  }

  it('shows the overview with the code from a text reply, and each student only their own code', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const bridge = await details({ GetParentAccessCode: (id: unknown) => (id === 11 ? JSON.stringify({ code: 'K7P2QX' }) : fail('not found')()) });
    expect(bridge.callsOf('GetStudentPerformance')).toEqual([[11]]);
    expect(bridge.callsOf('ListDisciplineCases')).toEqual([[11]]);
    const dialog = within(screen.getByRole('dialog'));
    expect(dialog.getByText('ADM/001 | Form 2 East')).toBeTruthy();
    expect(dialog.getByText('Female')).toBeTruthy();
    expect(dialog.getByText('04 Mar 2010')).toBeTruthy();
    expect(dialog.getByText('K7P2QX')).toBeTruthy();
    expect(dialog.getAllByText('Not Set')).toHaveLength(1);
    await click('Close');
    await click(within(row('Brian Otieno')).getByText('View'));
    expect(within(screen.getByRole('dialog')).queryByText('K7P2QX')).toBeNull();
    expect(document.querySelector('.access-code')?.textContent).toBe('—');
  });

  it('regenerates the code after confirmation and reports a failure', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    let reply: () => unknown = () => ({ access_code: 'NEW123' });
    await details({ RegenerateAccessCode: () => reply() });
    await click('Regenerate');
    expect(document.querySelector('.access-code')?.textContent).toBe('NEW123');
    reply = fail('[FORBIDDEN] not allowed');
    await click('Regenerate');
    expect(alerts).toEqual(['Failed to regenerate code: [FORBIDDEN] not allowed']);
  });

  it('shows the saved leaving certificate path, or why it failed', async () => {
    let answer: () => unknown = () => '/home/clerk/Leaving_Certificate_ADM-001.pdf';
    await details({ DownloadLeavingCertificate: () => answer() });
    await click('📄 Leaving Cert');
    answer = fail('permission denied: students/view');
    await click('📄 Leaving Cert');
    expect(alerts).toEqual(['/home/clerk/Leaving_Certificate_ADM-001.pdf', 'Failed to generate leaving certificate: permission denied: students/view']);
  });

  it('lists the terms with their subject breakdown on a click', async () => {
    await details();
    await click('Performance');
    const cells = Array.from(screen.getByRole('dialog').querySelectorAll('tbody td')).map((td) => td.textContent);
    expect(cells).toEqual(['2026', 'Term 1', '71.5', 'B+']);
    expect(screen.queryByText('Subject Breakdown')).toBeNull();
    await click('Term 1');
    expect(screen.getByText('Mathematics: 78 (A-)')).toBeTruthy();
    expect(screen.getByText('9: 65 (B)')).toBeTruthy();
    await click('Term 1');
    expect(screen.queryByText('Subject Breakdown')).toBeNull();
  });

  it('a student without results says so', async () => {
    await details({ GetStudentPerformance: () => ({ ...performance, results: undefined }) });
    await click('Performance');
    expect(screen.getByText('No exam results found for this student.')).toBeTruthy();
  });

  it('logs a case (resolved when ticked) and shows a refused resolve in an alert', async () => {
    const bridge = await details({ ResolveDisciplineCase: fail('permission denied: students/edit') });
    await click('⚠️ Discipline');
    expect(screen.queryByText('Someone else')).toBeNull();
    expect(screen.getByText('Action: Talked to')).toBeTruthy();
    await click('Resolve');
    expect(alerts).toEqual(['permission denied: students/edit']);

    await click('+ Log Case');
    change('Incident Date', '2026-03-02');
    change('Type', 'Detention');
    change('Description', 'Fighting');
    fireEvent.click(screen.getByLabelText('Mark as resolved'));
    await click('Save Case');
    expect(bridge.callsOf('CreateDisciplineCase')).toEqual([
      [{ term: 1, year: 2026, student_id: 11, category: 'discipline', type: 'Detention', severity: 'low', description: 'Fighting', incident_date: '2026-03-02', action_taken: '', resolved: true }],
    ]);
    expect(bridge.callsOf('ListDisciplineCases')).toHaveLength(2);
    expect(screen.getByText('+ Log Case')).toBeTruthy();
  });

  it('an unticked case goes out without the resolved key', async () => {
    const bridge = await details();
    await click('⚠️ Discipline');
    await click('+ Log Case');
    await click('Save Case');
    expect(bridge.callsOf('CreateDisciplineCase')[0][0]).not.toHaveProperty('resolved');
  });

  it('sends the report by the chosen channel', async () => {
    let answer: () => unknown = () => null;
    const bridge = await details({ SendStudentReport: () => answer() });
    await click('📨 Send Report');
    expect(screen.getByText('Send Report: Amina Wanjiku')).toBeTruthy();
    change('Term', '2');
    change('Exam Type', 'CAT1');
    await click('📱 Send via SMS');
    expect(bridge.callsOf('SendStudentReport')).toEqual([[11, { term: 2, year: new Date().getFullYear(), exam_type: 'CAT1', channel: 'sms' }]]);
    expect(alerts).toEqual(['Report sent successfully!']);
    expect(screen.queryByText('Send Report: Amina Wanjiku')).toBeNull();
    expect(screen.getByText('Student Details')).toBeTruthy();

    answer = fail('no guardian e-mail');
    await click('📨 Send Report');
    await click('📧 Send via Email');
    expect(alerts[1]).toBe('Failed to send report: no guardian e-mail');
    expect(screen.getByText('Send Report: Amina Wanjiku')).toBeTruthy();
  });
});

describe('promotion', () => {
  it('needs PROMOTE in capitals and different forms, and shows the number promoted', async () => {
    let answer: () => unknown = () => ({ promoted: 42 });
    const bridge = await open(full, { PromoteClass: () => answer() });
    await click('↑ Promote Class');
    const promote = screen.getByText('Promote Students') as HTMLButtonElement;
    change('Type PROMOTE to confirm', 'promote');
    expect(promote.disabled).toBe(true);
    change('Type PROMOTE to confirm', 'PROMOTE');
    expect(promote.disabled).toBe(false);

    change('Target Class *', '1');
    expect(screen.getByText('⚠ Source and target forms must be different.')).toBeTruthy();
    await click(promote);
    expect(alerts).toEqual(['Source and target forms must be different.']);
    expect(bridge.callsOf('PromoteClass')).toEqual([]);

    change('Target Class *', '2');
    await click(promote);
    change('Stream (optional — leave blank for all streams)', 'East');
    await click(promote);
    expect(bridge.callsOf('PromoteClass')).toEqual([[{ from_form: 1, to_form: 2 }], [{ from_form: 1, to_form: 2, stream: 'East' }]]);
    expect(screen.getByRole('status').textContent).toBe('✓ Successfully promoted 42 student(s).');
    expect(bridge.callsOf('ListStudents')).toHaveLength(3);

    answer = fail('permission denied: students/edit');
    await click(promote);
    expect(screen.getByRole('status').textContent).toBe('✗ permission denied: students/edit');
    answer = fail('');
    await click(promote);
    expect(screen.getByRole('status').textContent).toBe('✗ Promotion failed');

    await click('Cancel');
    await click('↑ Promote Class');
    expect(screen.queryByRole('status')).toBeNull();
  });
});

import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { AdmissionApplication } from '../../bridge';
import { perm } from '../../test/fakeBridge';
import { fail, renderScreen, settle } from '../renderScreen';
import { AdmissionsScreen } from './AdmissionsScreen';

const pending: AdmissionApplication = {
  id: 1,
  name: 'Imani Koech',
  dob: '2012-03-08T23:00:00-01:00',
  form: 1,
  status: 'pending',
  previous_school: 'Kilimani Primary',
  guardian_name: 'Ruth Koech',
  guardian_phone: '0711000111',
  applied_at: '2026-01-10T08:00:00Z',
};
const accepted: AdmissionApplication = { id: 2, name: 'Baraka Otieno', form: 2, status: 'accepted', applied_at: '2026-01-11T08:00:00Z' };
const reply = { applications: [pending, accepted], counts: { pending: 1, accepted: 1, rejected: 0, enrolled: 3, waitlisted: 0, total: 5 } };

const open = (permissions = [perm('students', true, true)], handlers = {}) =>
  renderScreen(AdmissionsScreen, permissions, { ListAdmissions: () => reply, ...handlers });
const row = (name: string) => screen.getByText(name).closest('tr') as HTMLElement;
const buttonsOf = (name: string) => within(row(name)).queryAllByRole('button').map((b) => b.textContent);
const click = async (name: string, within: HTMLElement = document.body) => {
  fireEvent.click(Array.from(within.querySelectorAll('button')).find((b) => b.textContent === name)!);
  await settle();
};

describe('admissions list', () => {
  it('count cards show the counts and filter the list; Total shows all', async () => {
    const bridge = await open();
    const cards = Array.from(document.querySelectorAll('.admission-card')).map((c) => c.textContent);
    expect(cards).toEqual(['1pending', '1accepted', '0rejected', '0waitlisted', '3enrolled', '5Total']);
    await click('3enrolled');
    await click('5Total');
    expect(bridge.callsOf('ListAdmissions')).toEqual([['all'], ['enrolled'], ['all']]);
  });

  it('a reply without counts or applications shows zeros and the empty line', async () => {
    await open(undefined, { ListAdmissions: () => ({ applications: null }) });
    expect(Array.from(document.querySelectorAll('.admission-count')).map((c) => c.textContent)).toEqual(['0', '0', '0', '0', '0', '0']);
    expect(screen.getByText('No applications found.')).toBeTruthy();
  });

  it.each([
    ['create and edit', [perm('students', true, true)], ['Review', 'Edit'], ['Enroll', 'Letter'], true],
    ['edit without create', [{ ...perm('students', true, true), can_create: false }], ['Review', 'Edit'], ['Letter'], false],
    ['view only', [perm('students')], [], ['Letter'], false],
  ])('with %s the rows offer only the permitted actions', async (_, permissions, onPending, onAccepted, canApply) => {
    await open(permissions);
    expect(buttonsOf('Imani Koech')).toEqual(onPending);
    expect(buttonsOf('Baraka Otieno')).toEqual(onAccepted);
    expect(screen.queryByText('+ New Application') !== null).toBe(canApply);
  });

  it('a failed load shows the fallback in the banner and keeps the list', async () => {
    let calls = 0;
    await open(undefined, { ListAdmissions: () => (++calls === 1 ? reply : fail('')()) });
    await click('1pending');
    expect(screen.getByText('Failed to load admissions')).toBeTruthy();
    expect(screen.getByText('Imani Koech')).toBeTruthy();
  });
});

describe('application form', () => {
  const fill = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  it('sends no dob without a date, and midnight UTC of the chosen day with one', async () => {
    const bridge = await open(undefined, { CreateAdmission: () => pending });
    for (const dob of ['', '2012-03-09']) {
      await click('+ New Application');
      fill('Full Name', 'Zawadi Achieng');
      fill('Date of Birth', dob);
      fill('Applying for Form', '2');
      await click('Save');
    }
    const [first, second] = bridge.callsOf('CreateAdmission').map(([body]) => body);
    expect(first).toEqual({ name: 'Zawadi Achieng', gender: '', form: 2, previous_school: '', guardian_name: '', guardian_phone: '', guardian_email: '', phone: '', county: '', sub_county: '' });
    expect(second).toMatchObject({ name: 'Zawadi Achieng', form: 2, dob: '2012-03-09T00:00:00.000Z' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('editing starts from the row with the UTC date of the stored dob; a failure keeps the dialog', async () => {
    const bridge = await open(undefined, { UpdateAdmission: fail('[conflict] The application is accepted; only a pending application can be edited') });
    await click('Edit', row('Imani Koech'));
    expect((screen.getByLabelText('Date of Birth') as HTMLInputElement).value).toBe('2012-03-09');
    expect((screen.getByLabelText('Previous School') as HTMLInputElement).value).toBe('Kilimani Primary');
    await click('Save');
    expect(bridge.callsOf('UpdateAdmission')[0][0]).toBe(1);
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.getByText('[conflict] The application is accepted; only a pending application can be edited')).toBeTruthy();
  });
});

describe('review and enrolment', () => {
  it('review sends the decision with the notes typed', async () => {
    const bridge = await open(undefined, { ReviewAdmission: () => null });
    await click('Review', row('Imani Koech'));
    fireEvent.change(screen.getByLabelText('Review Notes'), { target: { value: 'Good results' } });
    await click('Waitlist');
    expect(bridge.callsOf('ReviewAdmission')).toEqual([[1, { status: 'waitlisted', review_notes: 'Good results' }]]);
    expect(bridge.callsOf('ListAdmissions')).toHaveLength(2);
  });

  it('enrolling with a blank number lets the server choose and says which it gave', async () => {
    const bridge = await open(undefined, { EnrollAdmission: () => ({ student_id: 9, admission_number: '4400' }) });
    await click('Enroll', row('Baraka Otieno'));
    await click('Enroll', screen.getByRole('dialog'));
    expect(bridge.callsOf('EnrollAdmission')).toEqual([[2, '']]);
    expect(screen.getByText('Baraka Otieno enrolled with admission number 4400.')).toBeTruthy();
  });

  it('failures show the server message or the fallback in the banner', async () => {
    await open(undefined, { EnrollAdmission: fail(''), DownloadAdmissionLetter: fail('The application is pending; a letter is given only once it is accepted') });
    await click('Enroll', row('Baraka Otieno'));
    await click('Enroll', screen.getByRole('dialog'));
    expect(screen.getByText('Enrollment failed')).toBeTruthy();
    await click('Cancel');
    await click('Letter', row('Baraka Otieno'));
    expect(screen.getByText('The application is pending; a letter is given only once it is accepted')).toBeTruthy();
  });
});

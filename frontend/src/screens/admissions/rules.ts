// The admissions screen's readings of the service's records.
import type { AdmissionApplication, AdmissionCounts, AdmissionCreateRequest } from '../../bridge';

export const STATUS_CARDS = ['pending', 'accepted', 'rejected', 'waitlisted', 'enrolled'] as const;

export const STATUS_TONES: Record<string, 'warning' | 'success' | 'danger' | 'info' | 'secondary'> = {
  pending: 'warning',
  accepted: 'success',
  rejected: 'danger',
  waitlisted: 'info',
  enrolled: 'secondary',
};

/** The application form as the dialog edits it (every field text, the form a number). */
export interface ApplicationForm {
  name: string;
  dob: string; // "YYYY-MM-DD" or ""
  gender: string;
  form: number;
  previous_school: string;
  guardian_name: string;
  guardian_phone: string;
  guardian_email: string;
  phone: string;
  county: string;
  sub_county: string;
}

export const emptyApplication: ApplicationForm = {
  name: '',
  dob: '',
  gender: '',
  form: 1,
  previous_school: '',
  guardian_name: '',
  guardian_phone: '',
  guardian_email: '',
  phone: '',
  county: '',
  sub_county: '',
};

function utcDay(timestamp: string | null | undefined): string {
  const when = timestamp ? new Date(timestamp) : null;
  return when && !Number.isNaN(when.getTime()) ? when.toISOString().slice(0, 10) : '';
}

/** A stored application as the form shows it; its date of birth is the UTC date of the timestamp. */
export function formFromApplication(a: AdmissionApplication): ApplicationForm {
  return {
    name: a.name ?? '',
    dob: utcDay(a.dob),
    gender: a.gender ?? '',
    form: a.form || 1,
    previous_school: a.previous_school ?? '',
    guardian_name: a.guardian_name ?? '',
    guardian_phone: a.guardian_phone ?? '',
    guardian_email: a.guardian_email ?? '',
    phone: a.phone ?? '',
    county: a.county ?? '',
    sub_county: a.sub_county ?? '',
  };
}

/** The request body: the chosen day is sent as its midnight UTC, or left out. */
export function requestFromForm(f: ApplicationForm): AdmissionCreateRequest {
  const { dob, ...rest } = f;
  return dob ? { ...rest, dob: `${dob}T00:00:00.000Z` } : rest;
}

export const countOf = (counts: AdmissionCounts | undefined | null, key: keyof AdmissionCounts) => counts?.[key] ?? 0;

/** A timestamp as a local date in the web view's own format. */
export function shownDate(timestamp: string | undefined | null): string {
  if (!timestamp) return '-';
  const when = new Date(timestamp);
  return Number.isNaN(when.getTime()) ? '-' : when.toLocaleDateString();
}

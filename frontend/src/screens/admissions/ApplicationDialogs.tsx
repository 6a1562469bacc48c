// The three dialogs of the admissions screen: the application form (new or
// edit), the review and the enrolment.
import { useState, type FormEvent } from 'react';
import type { AdmissionApplication } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import type { ApplicationForm } from './rules';

interface FormDialogProps {
  editing: boolean;
  initial: ApplicationForm;
  onClose: () => void;
  onSave: (form: ApplicationForm) => Promise<void>;
}

const TEXT_FIELDS: [keyof ApplicationForm, string, string?][] = [
  ['previous_school', 'Previous School'],
  ['guardian_name', 'Guardian Name'],
  ['guardian_phone', 'Guardian Phone'],
  ['guardian_email', 'Guardian Email', 'email'],
  ['phone', 'Phone'],
  ['county', 'County'],
  ['sub_county', 'Sub-County'],
];

export function ApplicationFormDialog({ editing, initial, onClose, onSave }: FormDialogProps) {
  const [form, setForm] = useState(initial);
  const [saving, setSaving] = useState(false);
  const set = (key: keyof ApplicationForm, value: string | number) => setForm((f) => ({ ...f, [key]: value }));
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    try {
      await onSave(form);
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open onClose={onClose} title={editing ? 'Edit Application' : 'New Application'}>
      <form onSubmit={submit} aria-label="Application">
        <label htmlFor="app-name">Full Name</label>
        <input id="app-name" required value={form.name} onChange={(e) => set('name', e.target.value)} />
        <label htmlFor="app-dob">Date of Birth</label>
        <input id="app-dob" type="date" value={form.dob} onChange={(e) => set('dob', e.target.value)} />
        <label htmlFor="app-gender">Gender</label>
        <select id="app-gender" value={form.gender} onChange={(e) => set('gender', e.target.value)}>
          <option value="">-</option>
          <option value="M">Male</option>
          <option value="F">Female</option>
        </select>
        <label htmlFor="app-form">Applying for Form</label>
        <select id="app-form" required value={form.form} onChange={(e) => set('form', Number(e.target.value))}>
          {[1, 2, 3, 4].map((n) => (
            <option key={n} value={n}>
              Form {n}
            </option>
          ))}
        </select>
        {TEXT_FIELDS.map(([key, label, type]) => (
          <div key={key}>
            <label htmlFor={`app-${key}`}>{label}</label>
            <input id={`app-${key}`} type={type ?? 'text'} value={form[key]} onChange={(e) => set(key, e.target.value)} />
          </div>
        ))}
        <div className="dialog-footer">
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={saving}>
            Save
          </button>
        </div>
      </form>
    </Dialog>
  );
}

function Applicant({ application }: { application: AdmissionApplication }) {
  return (
    <p>
      <strong>{application.name}</strong> — Form {application.form}
    </p>
  );
}

export function ReviewDialog({
  application,
  onClose,
  onDecide,
}: {
  application: AdmissionApplication;
  onClose: () => void;
  onDecide: (status: 'rejected' | 'waitlisted' | 'accepted', notes: string) => void;
}) {
  const [notes, setNotes] = useState('');
  return (
    <Dialog
      open
      onClose={onClose}
      title="Review Application"
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-danger" onClick={() => onDecide('rejected', notes)}>
            Reject
          </button>
          <button type="button" className="btn btn-secondary" onClick={() => onDecide('waitlisted', notes)}>
            Waitlist
          </button>
          <button type="button" className="btn btn-primary" onClick={() => onDecide('accepted', notes)}>
            Accept
          </button>
        </>
      }
    >
      <Applicant application={application} />
      <label htmlFor="review-notes">Review Notes</label>
      <textarea id="review-notes" rows={3} value={notes} onChange={(e) => setNotes(e.target.value)} />
    </Dialog>
  );
}

export function EnrollDialog({
  application,
  onClose,
  onEnroll,
}: {
  application: AdmissionApplication;
  onClose: () => void;
  onEnroll: (admissionNumber: string) => void;
}) {
  const [number, setNumber] = useState('');
  return (
    <Dialog
      open
      onClose={onClose}
      title="Enroll Student"
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => onEnroll(number)}>
            Enroll
          </button>
        </>
      }
    >
      <Applicant application={application} />
      <label htmlFor="enroll-number">Admission Number</label>
      <input id="enroll-number" value={number} placeholder="Auto-generated if blank" onChange={(e) => setNumber(e.target.value)} />
    </Dialog>
  );
}

import { useRef, useState } from 'react';
import { CreateStudent, UpdateStudent, type JsonValue } from '../../bridge';
import { Dialog } from '../../components/Dialog';
import { errorMessage } from '../../components/feedback';
import { photoDataURL } from './photo';
import { dateInputValue } from './readings';
import type { AcademicClass as SchoolClass, Stream, Student } from '../../bridge';

/** The enrolment form: the keys of the student body, with the photo held apart. */
export interface StudentForm {
  admission_number: string;
  name: string;
  form: number;
  stream: string;
  gender: string;
  dob: string;
  date_enrolled: string;
  expected_graduation_year: number;
  guardian_name: string;
  guardian_phone: string;
  guardian_email: string;
  assessment_number: string;
  photo: string;
}

export const emptyStudentForm: StudentForm = {
  admission_number: '',
  name: '',
  form: 1,
  stream: '',
  gender: 'M',
  dob: '',
  date_enrolled: '',
  expected_graduation_year: 0,
  guardian_name: '',
  guardian_phone: '',
  guardian_email: '',
  assessment_number: '',
  photo: '',
};

const GENDER_CODES: Record<string, string> = { Female: 'F', Male: 'M' };

export function formFromStudent(s: Student): StudentForm {
  return {
    admission_number: s.admission_number ?? '',
    name: s.name ?? '',
    form: s.form ?? 1,
    stream: s.stream ?? '',
    gender: GENDER_CODES[s.gender ?? ''] ?? (s.gender || 'M'),
    dob: dateInputValue(s.dob),
    date_enrolled: dateInputValue(s.date_enrolled),
    expected_graduation_year: s.expected_graduation_year ?? 0,
    guardian_name: s.guardian_name ?? '',
    guardian_phone: s.guardian_phone ?? '',
    guardian_email: s.guardian_email ?? '',
    assessment_number: s.assessment_number ?? '',
    photo: s.photo_url ?? '',
  };
}

/** The student body: every key, the photo moved into `photo_url`. */
export function studentBody({ photo, ...fields }: StudentForm): { [key: string]: JsonValue } {
  return { ...fields, photo_url: photo };
}

const wholeNumber = (text: string) => {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? 0 : n;
};

interface Props {
  /** The student being edited; null enrols a new one. */
  editing: Student | null;
  initial: StudentForm;
  classes: SchoolClass[];
  streams: Stream[];
  useAssessmentNumbers: boolean;
  onClose: () => void;
  onSaved: () => void;
}

export function StudentFormDialog({ editing, initial, classes, streams, useAssessmentNumbers, onClose, onSaved }: Props) {
  const [form, setForm] = useState(initial);
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const set = <K extends keyof StudentForm>(key: K, value: StudentForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const text = (key: keyof StudentForm) => ({
    value: String(form[key]),
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => set(key, e.target.value as never),
  });

  const pickPhoto = async (file: File | undefined) => {
    if (!file) return;
    try {
      set('photo', await photoDataURL(file));
    } catch (err) {
      setError(errorMessage(err, 'The picture could not be read'));
    }
  };

  const save = async () => {
    setSaving(true);
    setError('');
    try {
      const body = studentBody(form);
      if (editing) await UpdateStudent(editing.id, body);
      else await CreateStudent(body);
      onSaved();
    } catch (err) {
      setError(errorMessage(err, 'Failed to save'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title={editing ? 'Edit Student' : 'Enroll Student'}
      width={600}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={save}>
            {saving ? 'Saving...' : 'Save'}
          </button>
        </>
      }
    >
      {error && (
        <div className="alert-box alert-danger" role="alert">
          {error}
        </div>
      )}
      <div className="photo-field">
        <div className="photo-preview">{form.photo ? <img src={form.photo} alt="Student photo" /> : '👤'}</div>
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => picker.current?.click()}>
          Upload Photo
        </button>
        <input
          ref={picker}
          type="file"
          accept="image/*"
          hidden
          data-testid="photo-picker"
          onChange={(e) => {
            void pickPhoto(e.target.files?.[0]);
            e.target.value = '';
          }}
        />
      </div>
      <div className="form-grid">
        <div>
          <label htmlFor="st-adm">Admission Number</label>
          <input id="st-adm" {...text('admission_number')} />
        </div>
        <div>
          <label htmlFor="st-name">Full Name</label>
          <input id="st-name" {...text('name')} />
        </div>
        <div>
          <label htmlFor="st-class">Class</label>
          <select id="st-class" value={form.form} onChange={(e) => set('form', parseInt(e.target.value, 10))}>
            {classes.map((c) => (
              <option key={c.id} value={c.level}>
                {c.name}
              </option>
            ))}
          </select>
        </div>
        <div>
          <label htmlFor="st-stream">Stream</label>
          <select id="st-stream" value={form.stream} onChange={(e) => set('stream', e.target.value)}>
            <option value="">Select Stream</option>
            {streams.map((s) => (
              <option key={s.id} value={s.name}>
                {s.name}
              </option>
            ))}
          </select>
        </div>
        <div>
          <label htmlFor="st-gender">Gender</label>
          <select id="st-gender" value={form.gender} onChange={(e) => set('gender', e.target.value)}>
            <option value="M">Male</option>
            <option value="F">Female</option>
          </select>
        </div>
        <div>
          <label htmlFor="st-dob">Date of Birth</label>
          <input id="st-dob" type="date" {...text('dob')} />
        </div>
        <div>
          <label htmlFor="st-enrolled">Enrollment Date</label>
          <input id="st-enrolled" type="date" {...text('date_enrolled')} />
        </div>
        <div>
          <label htmlFor="st-grad">Expected Graduation Year</label>
          <input
            id="st-grad"
            type="number"
            min={2020}
            max={2050}
            placeholder="e.g. 2027"
            value={form.expected_graduation_year || ''}
            onChange={(e) => set('expected_graduation_year', wholeNumber(e.target.value))}
          />
        </div>
        {useAssessmentNumbers && (
          <div>
            <label htmlFor="st-assessment">Assessment Number</label>
            <input id="st-assessment" placeholder="CBC assessment tracking number" {...text('assessment_number')} />
          </div>
        )}
        <div>
          <label htmlFor="st-guardian">Guardian Name</label>
          <input id="st-guardian" {...text('guardian_name')} />
        </div>
        <div>
          <label htmlFor="st-phone">Guardian Phone</label>
          <input id="st-phone" {...text('guardian_phone')} />
        </div>
        <div>
          <label htmlFor="st-email">Guardian Email</label>
          <input id="st-email" type="email" {...text('guardian_email')} />
        </div>
      </div>
    </Dialog>
  );
}

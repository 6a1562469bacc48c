// Pieces the teaching dialogs share: option lists from the options reply and number fields.
import { list, num, text, type Rec } from '../../components/records';
import { TERMS } from './Notices';

/** A number field's value: an unreadable entry becomes the fallback. */
export const whole = (value: string, fallback: number) => {
  const n = Number.parseInt(value, 10);
  return Number.isFinite(n) ? n : fallback;
};

export function Choices({ options, keyName, none }: { options: unknown; keyName: string; none: string }) {
  return (
    <>
      <option value={0}>{none}</option>
      {list(options, keyName).map((o) => (
        <option key={num(o, 'id')} value={num(o, 'id')}>
          {text(o, 'name')}
        </option>
      ))}
    </>
  );
}

export const streamNames = (options: unknown) => {
  const v = (options as Rec)?.streams ?? (options as Rec)?.Streams;
  return Array.isArray(v) ? v.map(String) : [];
};


/** The stream choices, led by the one that means every stream. */
export function StreamChoices({ options, all }: { options: unknown; all: string }) {
  return (
    <>
      <option value="">{all}</option>
      {streamNames(options).map((s) => (
        <option key={s} value={s}>
          {s}
        </option>
      ))}
    </>
  );
}

export function TermChoices() {
  return (
    <>
      {TERMS.map((t) => (
        <option key={t} value={t}>
          Term {t}
        </option>
      ))}
    </>
  );
}

type WeekAndLessonKey = 'week_no' | 'lesson_no';

/** The week and lesson numbers, side by side, each 1 at the least. */
export function WeekAndLesson({ values, onChange }: { values: Record<WeekAndLessonKey, string | number>; onChange: (key: WeekAndLessonKey, value: number) => void }) {
  return (
    <div className="form-grid">
      {(['week_no', 'lesson_no'] as const).map((key) => (
        <label key={key}>
          {key === 'week_no' ? 'Week' : 'Lesson'}
          <input type="number" min={1} value={values[key]} onChange={(e) => onChange(key, whole(e.target.value, 1))} />
        </label>
      ))}
    </div>
  );
}

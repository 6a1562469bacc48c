// Pieces the teaching dialogs share: option lists from the options reply and number fields.
import { list, num, text, type Rec } from '../../components/records';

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


// A form's values, with the value/onChange pair that ties a field to one of them:
//   const { form, bind, bindNumber } = useForm({ name: '', class_id: 0 });
//   <input {...bind('name')} />  <select {...bindNumber('class_id')}>…</select>
import { useState, type ChangeEvent } from 'react';

type FieldEvent = ChangeEvent<HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement>;

export function useForm<T extends object>(initial: T | (() => T)) {
  const [form, setForm] = useState<T>(initial);
  const bind = (key: keyof T) => ({
    value: form[key] as string,
    onChange: (e: FieldEvent) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  /** For a select of ids or numbers: the chosen value is kept as a number. */
  const bindNumber = (key: keyof T) => ({
    value: form[key] as number,
    onChange: (e: FieldEvent) => setForm((f) => ({ ...f, [key]: Number(e.target.value) })),
  });
  return { form, setForm, bind, bindNumber };
}

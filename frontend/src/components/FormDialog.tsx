// A dialog that edits one record: Cancel and a save button in its footer, and
// the save's error line above the fields.
import { useState, type ReactNode } from 'react';
import { Dialog } from './Dialog';
import { errorMessage } from './feedback';

export interface SaveState {
  failure: string;
  saving: boolean;
  /** Shows a refusal found before anything is sent (a missing field). */
  setFailure: (text: string) => void;
  /** Runs the save with the error line cleared; a failure shows its text, or the fallback when it has none. */
  run: (save: () => Promise<void>, fallback: string) => Promise<void>;
}

export function useSave(): SaveState {
  const [failure, setFailure] = useState('');
  const [saving, setSaving] = useState(false);
  const run = async (save: () => Promise<void>, fallback: string) => {
    setSaving(true);
    setFailure('');
    try {
      await save();
    } catch (err) {
      setFailure(errorMessage(err, fallback));
    } finally {
      setSaving(false);
    }
  };
  return { failure, saving, setFailure, run };
}

interface FormDialogProps {
  title: ReactNode;
  onClose: () => void;
  saveLabel: string;
  onSave: () => unknown;
  /** The dialog's save (see useSave): disables the button while it runs and shows its error line. */
  state: Pick<SaveState, 'failure' | 'saving'>;
  /** A line of explanation above the error line. */
  intro?: ReactNode;
  width?: number | string;
  children: ReactNode;
}

export function FormDialog({ title, onClose, saveLabel, onSave, state, intro, width, children }: FormDialogProps) {
  return (
    <Dialog
      open
      onClose={onClose}
      title={title}
      width={width}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={state.saving} onClick={() => void onSave()}>
            {saveLabel}
          </button>
        </>
      }
    >
      {intro}
      {state.failure && <p className="error-text">{state.failure}</p>}
      {children}
    </Dialog>
  );
}

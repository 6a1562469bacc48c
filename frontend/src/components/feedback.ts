// How every screen reports outcomes: the system's own message boxes, and the
// error's text with the screen's fallback only when that text is empty.
import { errorText } from '../bridge';

export function errorMessage(reason: unknown, fallback: string): string {
  return errorText(reason) || fallback;
}

export function showAlert(text: string): void {
  window.alert(text);
}

/** Asks the system's yes/no box before a destructive action. */
export function askConfirm(question: string): boolean {
  return window.confirm(question);
}

// One fee reminder to one guardian, through the SMS queue's direct form (the
// gateway or the modem, whichever the school's SMS settings choose).
import { SendBulkSMS } from '../../bridge';

export async function sendReminder(phone: string, message: string, studentId: number): Promise<void> {
  await SendBulkSMS({ recipients: [{ phone, message, student_id: studentId }] });
}

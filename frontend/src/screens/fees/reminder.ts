// One fee reminder to one guardian, through the SMS queue's direct form.
export async function sendReminder(phone: string, text: string): Promise<void> {
  void phone;
  void text;
  throw new Error('Sending text messages is not available on this build yet');
}
